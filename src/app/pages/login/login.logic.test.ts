import { destinationOf, signInFailureToast } from './login.logic';

describe('login', () => {
  it.each([
    ['auth/wrong-password', 'Email or password is incorrect. Please try again', 2000],
    ['auth/user-not-found', 'Email or password is incorrect. Please try again', 2000],
    ['auth/invalid-credential', 'Email or password is incorrect. Please try again', 2000],
    [
      'auth/too-many-requests',
      'You have made too many login requests, please try again later',
      5000,
    ],
    ['auth/invalid-email', 'auth/invalid-email', 2000],
  ])('tells of %s', (code, text, duration) => {
    expect(signInFailureToast(code)).toMatchObject({
      toastText: text,
      toastColor: 'danger',
      toastDuration: duration,
    });
  });

  it('opens the first screen of each kind of user', () => {
    expect(destinationOf('agent')).toBe('/agent-tabs/Home');
    expect(destinationOf('customer')).toBe('/Shop');
    expect(destinationOf('')).toBeNull();
  });
});
