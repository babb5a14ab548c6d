import { Injectable, inject } from '@angular/core';
import { sendEmailVerification, signInWithEmailAndPassword } from 'firebase/auth';
import { doc, getDoc, setDoc } from 'firebase/firestore';

import { environment } from '../../../environments/environment';
import { AllAgent, agentFromData } from '../../classes/all-agent';
import { AuthenticationService } from '../../services/authentication.service';
import { Backend } from '../../services/backend';
import { SpinnerService } from '../../services/spinner.service';
import { StorageService } from '../../services/storage.service';
import { ToastService } from '../../services/toast.service';
import { reloadKey } from '../../shared/enums';
import { settings } from '../../shared/settings';
import { destinationOf, signInFailureToast, unverifiedToast } from './login.logic';

/** Signing in: verified addresses only, the device mark, the stored record, the login event. */
@Injectable({ providedIn: 'root' })
export class LoginService {
  private readonly backend = inject(Backend);
  private readonly storage = inject(StorageService);
  private readonly spinner = inject(SpinnerService);
  private readonly toast = inject(ToastService);
  private readonly authentication = inject(AuthenticationService);

  /**
   * Empties the store as the login screen opens; true when the screen was reached by a
   * sign-out and the whole user interface must now reload once.
   */
  async prepare(forceReload: boolean): Promise<boolean> {
    const reload = forceReload && (await this.storage.get<boolean>(reloadKey)) === true;
    if (reload) await this.storage.remove(reloadKey);
    await this.storage.clearAll();
    return reload;
  }

  /** Signs in; the route to open, or null to stay (the person has been told why). */
  async signIn(email: string, password: string): Promise<string | null> {
    await this.spinner.showSpinner('LoginPage');
    try {
      const { user } = await signInWithEmailAndPassword(this.backend.auth, email, password);
      const exempt = settings.verificationExemptEmail;
      if (!user.emailVerified && !(exempt && email.toLowerCase() === exempt)) {
        this.spinner.dismissSpinner('LoginPage');
        await this.toast.presentToast(unverifiedToast());
        await sendEmailVerification(user);
        return null;
      }
      const ref = doc(this.backend.db, 'agents', user.uid);
      const stored = await getDoc(ref);
      if (!stored.exists()) {
        this.spinner.dismissSpinner('LoginPage');
        console.log('User Data does not exist');
        return null;
      }
      const platform = environment.appMode.platform;
      // Fields the stored record lacks are left out: the store refuses absent values.
      await setDoc(ref, { ...stored.data(), target: platform }, { merge: true });
      const record: AllAgent = {
        ...agentFromData(stored.data()),
        target: platform,
        agentEmail: email,
      };
      await this.authentication.setCurrentUser(record);
      this.spinner.dismissSpinner('LoginPage');
      this.authentication.loginSubject.next(record);
      return destinationOf(record.agentType);
    } catch (error) {
      this.spinner.dismissSpinner('LoginPage');
      const code = (error as { code?: string }).code ?? String(error);
      await this.toast.presentToast(signInFailureToast(code));
      return null;
    }
  }
}
