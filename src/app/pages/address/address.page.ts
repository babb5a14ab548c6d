import { Component, inject } from '@angular/core';
import { FormControl, FormGroup, ReactiveFormsModule, Validators } from '@angular/forms';
import {
  IonButton,
  IonButtons,
  IonContent,
  IonHeader,
  IonInput,
  IonItem,
  IonLabel,
  IonNote,
  IonTitle,
  IonToolbar,
  ModalController,
} from '@ionic/angular';

import { Address } from '../../classes/checkout';
import { deliveryFields } from '../register/registration.logic';

const required = () => new FormControl('', { nonNullable: true, validators: Validators.required });

/** Asks for a delivery address; closes with it, as typed, or with nothing. */
@Component({
  selector: 'page-address',
  templateUrl: './address.page.html',
  styles: [
    `
      ion-note {
        display: block;
        padding: 2px 16px 8px;
        font-size: 13px;
      }
      h3 {
        text-align: center;
      }
    `,
  ],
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
  ],
})
export class AddressPage {
  private readonly modal = inject(ModalController);

  readonly fields = deliveryFields;
  readonly deliveryDetailsForm = new FormGroup({
    streetAddress: required(),
    suburb: required(),
    city: required(),
    province: required(),
    postalCode: required(),
  });
  submitted = false;

  showRequired(name: string): boolean {
    const control = this.deliveryDetailsForm.get(name)!;
    return control.value === '' && (control.dirty || control.touched || this.submitted);
  }

  closeModal(): void {
    void this.modal.dismiss().catch(() => undefined);
  }

  submitDeliveryDetailsForm(): void {
    this.submitted = true;
    if (this.deliveryDetailsForm.invalid) return;
    const address = Object.assign(new Address(), this.deliveryDetailsForm.getRawValue());
    void this.modal.dismiss(address).catch(() => undefined);
  }
}
