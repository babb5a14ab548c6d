import { Component, inject } from '@angular/core';
import { FormControl, ReactiveFormsModule, Validators } from '@angular/forms';
import {
  IonButton,
  IonButtons,
  IonContent,
  IonHeader,
  IonIcon,
  IonInput,
  IonItem,
  IonLabel,
  IonNote,
  IonTitle,
  IonToolbar,
  ModalController,
} from '@ionic/angular';

import { AlertInfo } from '../../classes/alert-info';
import { AlertService } from '../../services/alert.service';
import { settings } from '../../shared/settings';

/** Asks a customer for the referral code to become an agent under; closes with the code. */
@Component({
  selector: 'page-customer-conversion',
  templateUrl: './customer-conversion.page.html',
  styleUrls: ['./customer-conversion.page.scss'],
  imports: [
    ReactiveFormsModule,
    IonHeader,
    IonToolbar,
    IonTitle,
    IonButtons,
    IonButton,
    IonContent,
    IonItem,
    IonLabel,
    IonInput,
    IonNote,
    IonIcon,
  ],
})
export class CustomerConversionPage {
  private readonly modal = inject(ModalController);
  private readonly alerts = inject(AlertService);

  readonly referrerCode = new FormControl('', {
    nonNullable: true,
    validators: Validators.required,
  });
  submitted = false;

  get showRequired(): boolean {
    const c = this.referrerCode;
    return c.value === '' && (c.dirty || c.touched || this.submitted);
  }

  showInfo(): void {
    const message = [
      'In order to convert to an agent, you need a referral code from an existing agent. If you do not have a referral code then email',
      settings.supportEmail,
      'to get a Referral Code.',
    ].join(' ');
    void this.alerts.presentOkAlert(new AlertInfo({ header: 'Did you know?', message }));
  }

  close(): void {
    void this.modal.dismiss().catch(() => undefined);
  }

  submit(): void {
    this.submitted = true;
    if (this.referrerCode.value === '') return;
    void this.modal.dismiss(this.referrerCode.value).catch(() => undefined);
  }
}
