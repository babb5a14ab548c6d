import { Injectable, inject } from '@angular/core';
import { Router } from '@angular/router';
import { signOut } from 'firebase/auth';
import { Subject } from 'rxjs';

import { AllAgent } from '../classes/all-agent';
import { StorageKey, reloadKey } from '../shared/enums';
import { Backend } from './backend';
import { StorageService } from './storage.service';

/** The signed-in user: their stored record, the login and logout events, and sign-out. */
@Injectable({ providedIn: 'root' })
export class AuthenticationService {
  private readonly backend = inject(Backend);
  private readonly storage = inject(StorageService);
  private readonly router = inject(Router);

  /** Announced by the login screen and after a conversion, with the user's record. */
  readonly loginSubject = new Subject<AllAgent>();
  readonly logoutSubject = new Subject<void>();
  /** True while logout runs, so the sign-in watch leaves the navigation to it. */
  signingOut = false;

  getCurrentUser(): Promise<AllAgent | null> {
    return this.storage.get<AllAgent>(StorageKey.userDetails);
  }

  setCurrentUser(agent: AllAgent): Promise<void> {
    return this.storage.set(StorageKey.userDetails, agent);
  }

  /** Signs out, empties the store and goes through the login screen, which reloads the UI. */
  async logout(): Promise<void> {
    this.signingOut = true;
    try {
      await signOut(this.backend.auth);
      await this.storage.clearAll();
      this.logoutSubject.next();
      await this.storage.set(reloadKey, true);
      await this.router.navigateByUrl('/Login/true');
    } finally {
      this.signingOut = false;
    }
  }
}
