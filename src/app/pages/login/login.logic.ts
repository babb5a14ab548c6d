import { ToastData } from '../../classes/toast-data';
import { AgentType } from '../../shared/enums';

export const unverifiedMessage =
  'Please verfiy your email before you can login. A verification email has been resent to your email.';

export const unverifiedToast = () => new ToastData(unverifiedMessage, 'danger');

/** The toast for a failed sign-in, by the failure's code. */
export function signInFailureToast(code: string): ToastData {
  switch (code) {
    case 'auth/wrong-password':
    case 'auth/user-not-found':
    // What the service answers for either when it hides which one it was.
    case 'auth/invalid-credential':
      return new ToastData('Email or password is incorrect. Please try again', 'danger', 2000);
    case 'auth/too-many-requests':
      return new ToastData(
        'You have made too many login requests, please try again later',
        'danger',
        5000,
      );
    default:
      return new ToastData(code, 'danger', 2000);
  }
}

/** The first screen of a signed-in person, or null to stay on the login screen. */
export function destinationOf(agentType: string): string | null {
  if (agentType === AgentType.agent) return '/agent-tabs/Home';
  if (agentType === AgentType.customer) return '/Shop';
  return null;
}
