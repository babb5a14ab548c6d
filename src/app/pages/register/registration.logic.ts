import { User } from '../../classes/user';
import { AgentType } from '../../shared/enums';
import { settings } from '../../shared/settings';

export interface PersonalDetails {
  firstName: string;
  surname: string;
  email: string;
  mobileNo: string;
  password: string;
  confirmPassword: string;
}

export interface DeliveryDetails {
  streetAddress: string;
  suburb: string;
  province: string;
  postalCode: string;
  city: string;
}

/** One input of a registration step: its form control, label and "required" message. */
export interface FieldSpec {
  name: string;
  label: string;
  required: string;
  type?: 'text' | 'password';
  hint?: string;
}

export const personalFields: readonly FieldSpec[] = [
  { name: 'firstName', label: 'First Name', required: '*First Name is required is required' },
  { name: 'surname', label: 'Surname', required: '*Surname is required' },
  {
    name: 'email',
    label: 'Email:',
    required: '*Email is required',
    hint: 'Remember your email, you will need it to login',
  },
  { name: 'password', label: 'Password:', required: '*Password is required', type: 'password' },
  {
    name: 'confirmPassword',
    label: 'Confirm Password:',
    required: '*Confirmation Password is required',
    type: 'password',
  },
  { name: 'mobileNo', label: 'Phone Number:', required: '*Mobile Number is required' },
];

export const deliveryFields: readonly FieldSpec[] = [
  {
    name: 'streetAddress',
    label: 'Street Address:',
    required: '*Street Address is required is required',
  },
  { name: 'suburb', label: 'Suburb:', required: '*Suburb is required' },
  { name: 'city', label: 'City:', required: '*City is required' },
  { name: 'province', label: 'Province:', required: '*Province Number is required' },
  { name: 'postalCode', label: 'Postal Code:', required: '*Postal Code is required' },
];

/** A new person's own referral code: ten base-36 digits of a random fraction. */
export function newReferralCode(random: () => number = Math.random): string {
  return random().toString(36).substring(2, 12);
}

/**
 * The registration record, every text trimmed. The password is not part of it: the account
 * already exists when the record is sent, and a secret must not travel further.
 */
export function buildUser(
  personal: PersonalDetails,
  delivery: DeliveryDetails,
  agentType: string,
  referrerCode: string,
  referralCode = newReferralCode(),
): User {
  const user = new User();
  user.firstName = personal.firstName.trim();
  user.surname = personal.surname.trim();
  user.email = personal.email.trim();
  user.mobileNo = personal.mobileNo.trim();
  user.streetAddress = delivery.streetAddress.trim();
  user.suburb = delivery.suburb.trim();
  user.province = delivery.province.trim();
  user.city = delivery.city.trim();
  user.postalCode = delivery.postalCode.trim();
  user.referralCode = referralCode;
  user.agentType = agentType;
  user.refererCode = agentType === AgentType.agent ? referrerCode.trim() : '';
  user.isAdmin = false;
  return user;
}

export const messages = {
  userTypeInfo:
    'A customer can only login to the app and purchase the products we are selling such as perfumes but an agent has more privileges than a customer. They pay up to 50% less and can invite people to join the app and will earn a percentage from the products they buy on the store. Long story short, agents can earn more money.',
  referrerInfo: [
    'If somone told you about the app, use the code they gave you here. If you made it here on your own then email',
    settings.supportEmail,
    'to get a code',
  ].join(' '),
  unknownReferrer: 'An Agent with that Referrer Code does not exist.',
  registered: 'Registered User Successfully! Verification Email Sent',
  emailTaken: 'Email has already been registered. Please login.',
  serverProblem: [
    'There is a problem with our servers, please contact',
    settings.supportEmail,
    'to alert us of the problem',
  ].join(' '),
  recordFailed: [
    'Error while trying to register user. Email and password have been saved but the user has not been created. Please email',
    settings.supportEmail,
    'to alert us of the problem',
  ].join(' '),
  verificationNotSent:
    'You are registered, but the verification email could not be sent. Login to have it sent again.',
};
