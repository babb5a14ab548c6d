import { AllAgent } from '../../classes/all-agent';
import { settings } from '../../shared/settings';

/** The theme choices of the profile screen, in their order. */
export const themeChoices = [
  { label: 'Dark Blue Black', name: 'darkBlueBlack' },
  { label: 'Light', name: 'light' },
  { label: 'Dark', name: 'dark' },
  { label: 'Dark Blue', name: 'darkBlue' },
  { label: 'Light Blue', name: 'lightBlue' },
] as const;

/** The payload of convertToAgent-convertToAgent. */
export interface ConvertToAgent {
  agent: AllAgent | null;
  rootCode: string | null;
}

/** The customer's record with the code as typed; the root code also goes as rootCode. */
export function conversionPayload(agent: AllAgent, code: string): ConvertToAgent {
  return {
    agent: { ...agent, refererCode: code },
    rootCode: code === settings.rootReferrerCode ? code : null,
  };
}

const conversionErrors: Record<string, string> = {
  referralCodeDoesNotExist: 'The referral code you entered does not exist',
  invalidReferralCode:
    'The agent that has been passed to the function does not have a referrer code',
  InvalidAgent: 'An agent has not been passed to the agent conversion function',
  UnknownServerError: 'An unknown error has occurred. Please try again later',
};

/** The alert message for a conversion error code, or null for none. */
export function conversionErrorMessage(errorCode: unknown): string | null {
  return typeof errorCode === 'string' ? (conversionErrors[errorCode] ?? null) : null;
}

/** The link an agent shares from the profile screen. */
export function profileShareMessage(referralCode: string): string {
  return `We are excited to have you join KELVRA Perfumes use the following link to join instantly: https://${settings.publicWebDomain}/Register?id=${referralCode}`;
}

export function initials(agent: AllAgent): string {
  return `${agent.agentName?.charAt(0) ?? ''}${agent.agentSurname?.charAt(0) ?? ''}`;
}

export function capitalised(text: string | undefined): string {
  return text ? text.charAt(0).toUpperCase() + text.slice(1) : '';
}
