import { Component, OnInit, inject } from '@angular/core';
import {
  AbstractControl,
  FormControl,
  FormGroup,
  FormsModule,
  ReactiveFormsModule,
  Validators,
} from '@angular/forms';
import {
  IonBackButton,
  IonButton,
  IonButtons,
  IonContent,
  IonHeader,
  IonIcon,
  IonInput,
  IonItem,
  IonLabel,
  IonNote,
  IonSelect,
  IonSelectOption,
  IonTitle,
  IonToolbar,
} from '@ionic/angular';

import { AlertInfo } from '../../classes/alert-info';
import { AlertService } from '../../services/alert.service';
import { RegisterDeepService } from '../../services/register-deep.service';
import { StorageService } from '../../services/storage.service';
import { AgentType } from '../../shared/enums';
import { buildUser, deliveryFields, messages, personalFields } from './registration.logic';
import { RegistrationService } from './registration.service';

const required = () => new FormControl('', { nonNullable: true, validators: Validators.required });

@Component({
  selector: 'page-register',
  templateUrl: './register.page.html',
  styleUrls: ['./register.page.scss'],
  imports: [
    FormsModule,
    ReactiveFormsModule,
    IonHeader,
    IonToolbar,
    IonButtons,
    IonBackButton,
    IonTitle,
    IonContent,
    IonItem,
    IonLabel,
    IonInput,
    IonNote,
    IonButton,
    IonIcon,
    IonSelect,
    IonSelectOption,
  ],
})
export class RegisterPage implements OnInit {
  private readonly storage = inject(StorageService);
  private readonly alerts = inject(AlertService);
  private readonly registration = inject(RegistrationService);
  private readonly deepLink = inject(RegisterDeepService);

  readonly personalFields = personalFields;
  readonly deliveryFields = deliveryFields;
  step = 1;
  readonly personal = new FormGroup({
    firstName: required(),
    surname: required(),
    email: required(),
    password: required(),
    confirmPassword: required(),
    mobileNo: required(),
  });
  readonly delivery = new FormGroup({
    streetAddress: required(),
    suburb: required(),
    province: required(),
    postalCode: required(),
    city: required(),
  });
  agentType: string | undefined;
  referrerCode = '';
  personalSubmitted = false;
  deliverySubmitted = false;
  passwordMismatch = false;
  typeMissing = false;
  referrerMissing = false;
  referrerHidden = true;

  ngOnInit(): void {
    if (this.deepLink.referralCode) this.referrerCode = this.deepLink.referralCode;
    void this.storage.clearAll();
  }

  /** Whether a field's "required" message shows. */
  showRequired(form: FormGroup, name: string, submitted: boolean): boolean {
    const control: AbstractControl = form.get(name)!;
    return control.value === '' && (control.dirty || control.touched || submitted);
  }

  checkPasswords(): void {
    const { password, confirmPassword } = this.personal.getRawValue();
    this.passwordMismatch = password !== confirmPassword;
  }

  submitPersonal(): void {
    this.personalSubmitted = true;
    if (this.personal.valid && !this.passwordMismatch) this.step = 2;
  }

  submitDelivery(): void {
    this.deliverySubmitted = true;
    if (this.delivery.valid) this.step = 3;
  }

  chooseType(type: string): void {
    this.agentType = type;
    this.typeMissing = false;
    this.referrerHidden = type === AgentType.customer;
  }

  showUserTypeInfo(): void {
    void this.alerts.presentOkAlert(
      new AlertInfo({ header: 'Did you know?', message: messages.userTypeInfo }),
    );
  }

  showReferrerInfo(): void {
    void this.alerts.presentOkAlert(
      new AlertInfo({ header: 'Did you know?', message: messages.referrerInfo }),
    );
  }

  async register(): Promise<void> {
    if (!this.agentType) {
      this.typeMissing = true;
      return;
    }
    this.referrerMissing = this.agentType === AgentType.agent && this.referrerCode === '';
    if (this.referrerMissing) return;
    const personal = this.personal.getRawValue();
    const user = buildUser(
      personal,
      this.delivery.getRawValue(),
      this.agentType,
      this.referrerCode,
    );
    await this.registration.register(user, personal.email.trim(), personal.password.trim());
  }
}
