import { AllAgent } from './classes/all-agent';
import {
  initialEntries,
  menuEntriesFor,
  referralShareMessage,
  routeOfLink,
  signedInElsewhere,
  versionLabel,
} from './menu';

const person = (fields: Partial<AllAgent>) => Object.assign(new AllAgent(), fields);
const titles = (user: AllAgent | null) => menuEntriesFor(user, initialEntries).map((e) => e.title);

describe('side menu', () => {
  it('has the entries of each kind of user', () => {
    expect(titles(null)).toEqual(['Roadmap To Success', 'How To', 'Login']);
    expect(titles(person({ agentType: 'agent' }))).toEqual([
      'My Network',
      'Roadmap To Success',
      'Shop',
      'Profile',
      'Orders',
    ]);
    expect(titles(person({ agentType: 'customer' }))).toEqual([
      'Shop',
      'Calculator',
      'Orders',
      'Profile',
    ]);
    const agentUrls = menuEntriesFor(person({ agentType: 'agent' }), initialEntries).map(
      (e) => e.url,
    );
    expect(agentUrls[0]).toBe('agent-tabs/Home');
  });

  it('keeps its entries for a user of neither kind', () => {
    const current = menuEntriesFor(null, initialEntries);
    expect(menuEntriesFor(person({ agentType: 'reseller' }), current)).toBe(current);
  });

  it('labels the version by build', () => {
    expect(versionLabel(true, 'desktop')).toBe('App Version: 1.0.6');
    expect(versionLabel(false, 'desktop')).toBe('App Version: 0.1.118 Desktop');
    expect(versionLabel(false, 'web')).toBe('App Version: 0.1.118');
  });

  it('builds the six-line referral message ending in the registration link', () => {
    const lines = referralShareMessage('abc123').split('\n');
    expect(lines).toHaveLength(6);
    expect(lines[3]).toBe(' ');
    expect(lines[5]).toBe(' https://kelvraperfumes.co.za/Register/abc123');
  });
});

describe('single-device check', () => {
  it.each([
    ['NULL', false],
    [undefined, false],
    [null, false],
    ['desktop', false],
    ['web', true],
    ['mobile', true],
  ])('a stored target of %s signs out: %s', (target, out) => {
    const stored = person({});
    (stored as unknown as { target: unknown }).target = target;
    if (target === undefined) delete (stored as Partial<AllAgent>).target;
    expect(signedInElsewhere(stored, 'desktop')).toBe(out);
  });

  it('leaves a device without a stored user alone', () => {
    expect(signedInElsewhere(null, 'desktop')).toBe(false);
  });
});

describe('incoming links', () => {
  it('opens what follows the last occurrence of the web domain', () => {
    expect(routeOfLink('https://kelvraperfumes.co.za/Register?id=x1')).toBe('/Register?id=x1');
    expect(routeOfLink('https://kelvraperfumes.co.za/kelvraperfumes.co.za/Shop')).toBe('/Shop');
    expect(routeOfLink('https://elsewhere.example/Shop')).toBe('https://elsewhere.example/Shop');
  });
});
