import { Component, Input, OnInit, inject, signal } from '@angular/core';
import { doc, getDoc } from 'firebase/firestore';
import {
  IonButton,
  IonButtons,
  IonCard,
  IonCardContent,
  IonContent,
  IonHeader,
  IonItem,
  IonLabel,
  IonList,
  IonTitle,
  IonToolbar,
  ModalController,
} from '@ionic/angular';

import { AllAgent, AllAgentConverter } from '../../../classes/all-agent';
import { Order } from '../../../classes/order';
import { Backend } from '../../../services/backend';
import { SpinnerService } from '../../../services/spinner.service';
import { AgentType } from '../../../shared/enums';
import { formatRand } from '../../../shared/money';
import { formatLongDate, productsTotal } from '../orders/orders.logic';

/** One order: its date, number, buyer and products. */
@Component({
  selector: 'page-view-order',
  template: `
    <ion-header>
      <ion-toolbar>
        <ion-title>ViewOrder</ion-title>
        <ion-buttons slot="end"><ion-button (click)="close()">Close</ion-button></ion-buttons>
      </ion-toolbar>
    </ion-header>
    <ion-content class="ion-padding">
      <p>Order Date: {{ formatLongDate(order.orderDate) }}</p>
      <p>Order Number: {{ order.orderNumber }}</p>
      @if (buyer(); as buyer) {
        <p class="buyer">
          {{ buyer.agentType === agentType.customer ? 'Customer: ' : 'Agent: '
          }}{{ buyer.agentName }}
          {{ buyer.agentSurname }}
        </p>
      }
      <h3>Products Ordered</h3>
      <ion-card>
        <ion-card-content>
          <ion-list>
            @for (product of order.orderProducts; track $index) {
              <ion-item>
                <ion-label>{{ product.productName }}</ion-label>
                <ion-label slot="end">Quantity: {{ product.quantity }}</ion-label>
              </ion-item>
            }
            <ion-item class="total"
              ><ion-label>Total: {{ formatRand(total) }}</ion-label></ion-item
            >
          </ion-list>
        </ion-card-content>
      </ion-card>
    </ion-content>
  `,
  imports: [
    IonHeader,
    IonToolbar,
    IonTitle,
    IonButtons,
    IonButton,
    IonContent,
    IonCard,
    IonCardContent,
    IonList,
    IonItem,
    IonLabel,
  ],
})
export class ViewOrderPage implements OnInit {
  private readonly backend = inject(Backend);
  private readonly spinner = inject(SpinnerService);
  private readonly modal = inject(ModalController);
  readonly formatLongDate = formatLongDate;
  readonly formatRand = formatRand;
  readonly agentType = AgentType;

  @Input() order!: Order;
  readonly buyer = signal<AllAgent | null>(null);
  total = 0;

  async ngOnInit(): Promise<void> {
    this.total = productsTotal(this.order);
    await this.spinner.showSpinner('ViewOrderPage');
    try {
      const stored = await getDoc(
        doc(this.backend.db, 'agents', this.order.userID).withConverter(AllAgentConverter),
      );
      this.buyer.set(stored.exists() ? stored.data() : null);
    } catch (error) {
      console.error('ViewOrderPage could not read the buyer', error);
    } finally {
      this.spinner.dismissSpinner('ViewOrderPage');
    }
  }

  close(): void {
    void this.modal.dismiss().catch(() => undefined);
  }
}
