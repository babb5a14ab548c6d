import { AllAgent } from '../../classes/all-agent';
import { conversionErrorMessage, conversionPayload, initials } from './profile.logic';

describe('conversion', () => {
  const customer = Object.assign(new AllAgent(), {
    id: 'c1',
    agentName: 'Ayesha',
    agentSurname: 'Patel',
  });

  it.each([
    ['K0000001', 'K0000001'],
    ['K0000001 ', null],
    ['A1000001', null],
  ])('sends %j with rootCode %j', (code, rootCode) => {
    const payload = conversionPayload(customer, code);
    expect(payload.agent?.refererCode).toBe(code);
    expect(payload.rootCode).toBe(rootCode);
  });

  it('explains each error code', () => {
    expect(conversionErrorMessage('referralCodeDoesNotExist')).toBe(
      'The referral code you entered does not exist',
    );
    expect(conversionErrorMessage('UnknownServerError')).toBe(
      'An unknown error has occurred. Please try again later',
    );
    expect(conversionErrorMessage(null)).toBeNull();
    expect(conversionErrorMessage('something else')).toBeNull();
  });

  it('shows initials', () => {
    expect(initials(customer)).toBe('AP');
  });
});
