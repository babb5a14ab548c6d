// The page side of the shell bridge, injected before the page's own scripts. The shell wraps
// it in a check of the page's address (see PageBridgeScript), so only pages of the app origin
// get it. The client wraps it in one service; nothing else should use it.
(() => {
  'use strict';
  if (window.__KELVRA__ || !window.webkit || !window.webkit.messageHandlers.kelvra) return;
  const channel = window.webkit.messageHandlers.kelvra;
  const listeners = new Map(); // event name -> Map(id -> callback)
  let nextId = 1;

  // Every message is JSON text; every answer is JSON text, or a rejection with the message.
  const send = (message) =>
    channel.postMessage(JSON.stringify(message)).then((text) => JSON.parse(text));

  const bridge = {
    invoke: (cmd, args = {}) => send({ op: 'invoke', cmd, args }),
    // `options.target` (a window label) is accepted for compatibility: there is one window.
    listen(event, callback, options) {
      void options;
      const id = nextId++;
      if (!listeners.has(event)) listeners.set(event, new Map());
      listeners.get(event).set(id, callback);
      return Promise.resolve(id);
    },
    unlisten(event, id) {
      const forEvent = listeners.get(event);
      if (forEvent) forEvent.delete(id);
    },
    // The shell delivers the event to its own listeners and back to the page's.
    emit: (event, payload = null) => send({ op: 'emit', event, payload }).then(() => undefined),
    relaunch: () => send({ op: 'relaunch' }).then(() => undefined),
    // Called by the shell.
    dispatch(event, payload) {
      const forEvent = listeners.get(event);
      if (!forEvent) return;
      for (const callback of [...forEvent.values()]) {
        try {
          callback(payload);
        } catch (error) {
          console.error(error);
        }
      }
    },
  };
  Object.defineProperty(window, '__KELVRA__', { value: Object.freeze(bridge) });
})();
