/** The registration record: what registerUser builds a person's agents record from. */
export class User {
  uid = '';
  firstName = '';
  surname = '';
  mobileNo = '';
  refererCode = '';
  email = '';
  referralCode = '';
  suburb = '';
  city = '';
  postalCode = '';
  streetAddress = '';
  province = '';
  agentType = '';
  isAdmin = false;
}
