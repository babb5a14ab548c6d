/*
 * Pickup-point message relay. The Pargo map runs in an iframe from another origin and reports
 * the chosen pickup point with postMessage. eventListener(mapOrigin) accepts messages only from
 * that exact origin and re-dispatches their data on window as a 'PargoPoint' CustomEvent, so the
 * app never acts on messages from anywhere else. One listener per origin, however often called.
 * A classic script: it is bundled into scripts.js and also served as /assets/js/pargo.js.
 */
function eventListener(mapOrigin) {
  var origins = eventListener.origins || (eventListener.origins = Object.create(null));
  if (!mapOrigin || origins[mapOrigin]) {
    return;
  }
  origins[mapOrigin] = true;
  window.addEventListener('message', function (event) {
    if (event.origin !== mapOrigin) {
      return;
    }
    window.dispatchEvent(new CustomEvent('PargoPoint', { detail: event.data }));
  });
}
