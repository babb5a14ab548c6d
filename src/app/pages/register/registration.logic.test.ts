import { buildUser, newReferralCode } from './registration.logic';

const personal = {
  firstName: ' Ann ',
  surname: 'Lee ',
  email: ' ann@example.com',
  mobileNo: '082 ',
  password: 'secret ',
  confirmPassword: 'secret ',
};
const delivery = {
  streetAddress: ' 1 Main',
  suburb: 'S ',
  province: ' P',
  postalCode: '0001 ',
  city: ' C',
};

describe('registration record', () => {
  it('trims every text and never carries the password', () => {
    const user = buildUser(personal, delivery, 'agent', ' K0000001 ', 'code000001');
    expect(user).toMatchObject({
      firstName: 'Ann',
      surname: 'Lee',
      email: 'ann@example.com',
      mobileNo: '082',
      streetAddress: '1 Main',
      suburb: 'S',
      province: 'P',
      postalCode: '0001',
      city: 'C',
      refererCode: 'K0000001',
      referralCode: 'code000001',
      agentType: 'agent',
      isAdmin: false,
    });
    expect(JSON.stringify(user)).not.toContain('secret');
  });

  it('gives a customer no referrer', () => {
    expect(buildUser(personal, delivery, 'customer', 'A0000001').refererCode).toBe('');
  });

  it('makes referral codes of up to ten base-36 digits', () => {
    for (let i = 0; i < 200; i++) expect(newReferralCode()).toMatch(/^[0-9a-z]{1,10}$/);
    expect(newReferralCode(() => 0.5)).toBe('i');
    expect(newReferralCode(() => 0.123456789)).toBe((0.123456789).toString(36).slice(2, 12));
  });
});
