import { Injectable, inject } from '@angular/core';
import { CanActivateFn, Router } from '@angular/router';
import { User, onAuthStateChanged } from 'firebase/auth';

import { AuthenticationService } from './services/authentication.service';
import { Backend } from './services/backend';
import { SpinnerService } from './services/spinner.service';

/**
 * Watches the sign-in state from the guard's first use for as long as the client runs: each
 * report that nobody is signed in sends the client to the login screen.
 */
@Injectable({ providedIn: 'root' })
export class AuthWatch {
  private readonly backend = inject(Backend);
  private readonly router = inject(Router);
  private readonly spinner = inject(SpinnerService);
  private readonly authentication = inject(AuthenticationService);
  private started = false;

  start(): void {
    if (this.started) return;
    this.started = true;
    const firstReport = this.traceFirstReport();
    onAuthStateChanged(this.backend.auth, (user) => {
      firstReport.then((stop) => stop());
      if (user || this.authentication.signingOut) return;
      void this.router.navigateByUrl('/Login');
      this.spinner.dismissSpinner('AuthWatch');
    });
  }

  /** The signed-in account once the backend knows whether there is one. */
  async currentUser(): Promise<User | null> {
    await this.backend.auth.authStateReady();
    return this.backend.auth.currentUser;
  }

  // The time to the first report, as the performance trace "auth" where Performance exists.
  private async traceFirstReport(): Promise<() => void> {
    const performance = await this.backend.performance;
    if (!performance) return () => undefined;
    const { trace } = await import('firebase/performance');
    const measure = trace(performance, 'auth');
    measure.start();
    let stopped = false;
    return () => {
      if (!stopped) measure.stop();
      stopped = true;
    };
  }
}

/** Guarded routes open only while someone is signed in; otherwise the client goes to /Login. */
export const authGuard: CanActivateFn = async () => {
  const watch = inject(AuthWatch);
  const router = inject(Router);
  const spinner = inject(SpinnerService);
  watch.start();
  if (await watch.currentUser()) return true;
  spinner.dismissSpinner('authGuard');
  return router.parseUrl('/Login');
};

/** The administration routes open only for a held user who is an administrator. */
export const adminGuard: CanActivateFn = async () => {
  const user = await inject(AuthenticationService).getCurrentUser();
  return user?.isAdmin === true;
};
