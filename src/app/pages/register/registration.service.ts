import { Injectable, inject } from '@angular/core';
import { Router } from '@angular/router';
import { createUserWithEmailAndPassword, sendEmailVerification } from 'firebase/auth';
import { httpsCallable } from 'firebase/functions';

import { AlertInfo } from '../../classes/alert-info';
import { ToastData } from '../../classes/toast-data';
import { User } from '../../classes/user';
import { AgentService } from '../../services/agent.service';
import { AlertService } from '../../services/alert.service';
import { Backend } from '../../services/backend';
import { SpinnerService } from '../../services/spinner.service';
import { ToastService } from '../../services/toast.service';
import { AgentType } from '../../shared/enums';
import { settings } from '../../shared/settings';
import { messages } from './registration.logic';

/** Creating an account, its agents record (by the backend) and the verification mail. */
@Injectable({ providedIn: 'root' })
export class RegistrationService {
  private readonly backend = inject(Backend);
  private readonly agents = inject(AgentService);
  private readonly spinner = inject(SpinnerService);
  private readonly toast = inject(ToastService);
  private readonly alerts = inject(AlertService);
  private readonly router = inject(Router);

  /** Registers `user` with `password`; true when the person was sent on to the login screen. */
  async register(user: User, email: string, password: string): Promise<boolean> {
    await this.spinner.showSpinner('RegisterPage', 'Registering...');
    if (
      user.agentType === AgentType.agent &&
      user.refererCode !== settings.rootReferrerCode &&
      !(await this.agents.searchAgentByreferralCode(user.refererCode))
    ) {
      await this.toast.presentToast(new ToastData(messages.unknownReferrer, 'danger'));
      this.spinner.dismissSpinner('RegisterPage');
      return false;
    }

    let account;
    try {
      account = (await createUserWithEmailAndPassword(this.backend.auth, email, password)).user;
    } catch (error) {
      const code = (error as { code?: string }).code;
      const text =
        code === 'auth/email-already-in-use' ? messages.emailTaken : messages.serverProblem;
      await this.toast.presentToast(new ToastData(text, 'danger'));
      this.spinner.dismissSpinner('RegisterPage');
      return false;
    }

    try {
      await httpsCallable(this.backend.functions, 'registerUser')({ ...user, uid: account.uid });
    } catch (error) {
      console.error('registerUser failed', error);
      this.spinner.dismissSpinner('RegisterPage');
      await this.alerts.presentOkAlert(
        new AlertInfo({ header: 'Error', message: messages.recordFailed }),
      );
      return false;
    }

    try {
      await sendEmailVerification(account);
    } catch (error) {
      console.error('sending the verification email failed', error);
      this.spinner.dismissSpinner('RegisterPage');
      await this.toast.presentToast(new ToastData(messages.verificationNotSent, 'danger', 5000));
      return false;
    }
    this.spinner.dismissSpinner('RegisterPage');
    await this.router.navigateByUrl('/Login');
    await this.toast.presentToast(new ToastData(messages.registered, 'success', 5000));
    return true;
  }
}
