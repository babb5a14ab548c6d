import { Injectable } from '@angular/core';

/** Carries a referral code from an incoming registration link to the registration screen. */
@Injectable({ providedIn: 'root' })
export class RegisterDeepService {
  referralCode = '';
}
