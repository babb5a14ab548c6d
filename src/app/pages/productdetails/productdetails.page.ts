import { Component, Input } from '@angular/core';
import { FormsModule } from '@angular/forms';
import {
  IonContent,
  IonHeader,
  IonInput,
  IonItem,
  IonLabel,
  IonTitle,
  IonToolbar,
} from '@ionic/angular';

import { CaptureProducts } from '../../classes/products';

/** Quantity and price of one product of a sale captured by hand; edits go straight to it. */
@Component({
  selector: 'page-productdetails',
  template: `
    <ion-header>
      <ion-toolbar><ion-title>Product Details</ion-title></ion-toolbar>
    </ion-header>
    <ion-content class="ion-padding">
      <h3>Details for the Product {{ product.productName }}</h3>
      <ion-item>
        <ion-label position="stacked">Please Select the Quantity Sold</ion-label>
        <ion-input
          type="number"
          name="quantity"
          [ngModel]="product.quantity"
          (ionInput)="set('quantity', $event.detail.value)"
        ></ion-input>
      </ion-item>
      <ion-item>
        <ion-label position="stacked">Please Select the Price the Product was Sold at</ion-label>
        <ion-input
          type="number"
          name="price"
          [ngModel]="product.price"
          (ionInput)="set('price', $event.detail.value)"
        ></ion-input>
      </ion-item>
    </ion-content>
  `,
  imports: [FormsModule, IonHeader, IonToolbar, IonTitle, IonContent, IonItem, IonLabel, IonInput],
})
export class ProductdetailsPage {
  @Input() product: CaptureProducts = new CaptureProducts();

  /** Writes the edit into the record as a number; an emptied field leaves no value. */
  set(field: 'quantity' | 'price', value: string | null | undefined): void {
    const record = this.product as unknown as Record<string, number | undefined>;
    record[field] = value === '' || value == null ? undefined : Number(value);
  }
}
