import { AllAgent } from './classes/all-agent';
import { AgentType } from './shared/enums';
import { settings } from './shared/settings';

/** One item of the side menu. `icon` names an ionicon; the menu shows its sharp variant. */
export interface MenuEntry {
  title: string;
  url: string;
  icon: string;
}

/** The entries before the first menu build. */
export const initialEntries: readonly MenuEntry[] = [
  { title: 'Shop', url: '/Shop', icon: 'pricetags' },
  { title: 'Roadmap To Success', url: '/Calculator', icon: 'map' },
  { title: 'Orders', url: '/MyOrders', icon: 'bag' },
  { title: 'Profile', url: '/Profile', icon: 'person' },
];

const signedOutEntries: readonly MenuEntry[] = [
  { title: 'Roadmap To Success', url: '/Calculator', icon: 'map' },
  { title: 'How To', url: '/Help', icon: 'information' },
  { title: 'Login', url: '/Login', icon: 'log-in' },
];

const agentEntries: readonly MenuEntry[] = [
  { title: 'My Network', url: 'agent-tabs/Home', icon: 'home' },
  { title: 'Roadmap To Success', url: 'agent-tabs/Calculator', icon: 'map' },
  { title: 'Shop', url: 'agent-tabs/Shop', icon: 'pricetags' },
  { title: 'Profile', url: 'agent-tabs/Profile', icon: 'person' },
  { title: 'Orders', url: 'agent-tabs/MyOrders', icon: 'bag' },
];

const customerEntries: readonly MenuEntry[] = [
  { title: 'Shop', url: '/Shop', icon: 'pricetags' },
  { title: 'Calculator', url: '/Calculator', icon: 'map' },
  { title: 'Orders', url: '/MyOrders', icon: 'bag' },
  { title: 'Profile', url: '/Profile', icon: 'person' },
];

/** The entries for `user`; a user of neither kind keeps `current`. */
export function menuEntriesFor(
  user: AllAgent | null | undefined,
  current: readonly MenuEntry[],
): readonly MenuEntry[] {
  if (!user) return signedOutEntries;
  if (user.agentType === AgentType.agent) return agentEntries;
  if (user.agentType === AgentType.customer) return customerEntries;
  return current;
}

/** The label at the foot of the menu. */
export function versionLabel(production: boolean, platform: string): string {
  if (production) return `App Version: ${settings.productionVersion}`;
  const label = platform === 'desktop' ? ` ${settings.desktopPlatformLabel}` : '';
  return `App Version: ${settings.developmentVersion}${label}`;
}

/** The invitation an agent shares from the side menu. */
export function referralShareMessage(referralCode: string): string {
  return [
    'We are excited to have you join KELVRA Perfumes, just two steps to get you started:',
    'Step 1: If you already have the KELVRA Perfumes app installed then skip to Step 2, otherwise follow the link to go to the Play Store and install the app.',
    `${settings.mobileStoreUrl} `,
    ' ',
    'Step 2: Follow the link to join the app and the referral code will be entered automatically for you.',
    ` https://${settings.publicWebDomain}/Register/${referralCode}`,
  ].join('\n');
}

/**
 * Whether the stored user last signed in from another kind of platform than `platform`, in
 * which case this one signs out: the kind that signed in last wins.
 */
export function signedInElsewhere(stored: AllAgent | null, platform: string): boolean {
  const target = stored?.target;
  return target !== undefined && target !== null && target !== 'NULL' && target !== platform;
}

/** The route an incoming link opens: the part after the last occurrence of the web domain. */
export function routeOfLink(url: string, domain = settings.publicWebDomain): string {
  const parts = url.split(domain);
  return parts[parts.length - 1];
}
