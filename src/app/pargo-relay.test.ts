import { readFileSync } from 'node:fs';

// pargo.js is a classic script (bundled into scripts.js), so it is evaluated here as such.
const source = readFileSync('src/assets/js/pargo.js', 'utf8');
const MAP = 'https://map.example.test';

describe('pargo.js eventListener', () => {
  let eventListener: (mapOrigin?: string) => void;
  let relayed: unknown[];
  const added: EventListenerOrEventListenerObject[] = [];
  const onPoint = (event: Event) => relayed.push((event as CustomEvent).detail);

  const post = (origin: string, data: unknown = { pargoPointCode: 'P1' }) =>
    window.dispatchEvent(new MessageEvent('message', { origin, data }));

  beforeEach(() => {
    eventListener = new Function(`${source}\nreturn eventListener;`)();
    relayed = [];
    const original = window.addEventListener.bind(window);
    vi.spyOn(window, 'addEventListener').mockImplementation((type, listener, options) => {
      if (type === 'message' && listener) added.push(listener);
      original(type, listener, options);
    });
    window.addEventListener('PargoPoint', onPoint);
  });

  afterEach(() => {
    vi.restoreAllMocks();
    window.removeEventListener('PargoPoint', onPoint);
    added.splice(0).forEach((listener) => window.removeEventListener('message', listener));
  });

  it.each([
    { from: 'the map origin', origin: MAP, count: 1 },
    { from: 'another origin', origin: 'https://other.example.test', count: 0 },
    { from: 'the map host over http', origin: 'http://map.example.test', count: 0 },
    { from: 'the map host on another port', origin: 'https://map.example.test:8443', count: 0 },
    { from: 'a longer host ending like the map', origin: 'https://evilmap.example.test', count: 0 },
    { from: 'an opaque origin', origin: 'null', count: 0 },
  ])('from $from relays $count message(s)', ({ origin, count }) => {
    eventListener(MAP);
    post(origin, { pargoPointCode: 'P7' });
    expect(relayed).toEqual(Array(count).fill({ pargoPointCode: 'P7' }));
  });

  it('listens once per origin however often it is called', () => {
    eventListener(MAP);
    eventListener(MAP);
    eventListener('https://other.example.test');
    post(MAP);
    expect(added.length).toBe(2);
    expect(relayed.length).toBe(1);
  });

  it.each([[''], [undefined]])('ignores every message when the map origin is %j', (origin) => {
    eventListener(origin);
    post('');
    post(MAP);
    expect(added.length).toBe(0);
    expect(relayed.length).toBe(0);
  });
});
