import { DatePipe } from '@angular/common';
import { Component, OnInit, inject, signal } from '@angular/core';
import { collection, getDocs, orderBy, query, where } from 'firebase/firestore';
import {
  IonBadge,
  IonButton,
  IonButtons,
  IonCard,
  IonCardContent,
  IonCardHeader,
  IonCardTitle,
  IonContent,
  IonHeader,
  IonIcon,
  IonItem,
  IonLabel,
  IonList,
  IonMenuButton,
  IonTitle,
  IonToolbar,
} from '@ionic/angular';

import { FullOrder } from '../../classes/order';
import { AuthenticationService } from '../../services/authentication.service';
import { Backend } from '../../services/backend';
import { CartOpener } from '../../services/cart-opener.service';
import { CartService } from '../../services/cart.service';
import { formatRand } from '../../shared/money';
import { calculateTotal } from './my-orders.logic';

/** The signed-in user's own orders, newest first. */
@Component({
  selector: 'page-my-orders',
  templateUrl: './my-orders.page.html',
  imports: [
    DatePipe,
    IonHeader,
    IonToolbar,
    IonButtons,
    IonMenuButton,
    IonTitle,
    IonButton,
    IonIcon,
    IonBadge,
    IonContent,
    IonCard,
    IonCardHeader,
    IonCardTitle,
    IonCardContent,
    IonList,
    IonItem,
    IonLabel,
  ],
})
export class MyordersPage implements OnInit {
  private readonly backend = inject(Backend);
  private readonly authentication = inject(AuthenticationService);
  private readonly opener = inject(CartOpener);
  readonly cart = inject(CartService);
  readonly calculateTotal = calculateTotal;
  readonly formatRand = formatRand;

  readonly finalOrderList = signal<FullOrder[]>([]);
  readonly loaded = signal(false);
  private userId = '';

  async ngOnInit(): Promise<void> {
    this.userId = (await this.authentication.getCurrentUser())?.id ?? '';
    await this.getOrders();
  }

  async getOrders(): Promise<void> {
    try {
      const mine = query(
        collection(this.backend.db, 'orders'),
        where('userID', '==', this.userId),
        orderBy('orderDate', 'desc'),
      );
      const found = await getDocs(mine);
      this.finalOrderList.set(
        found.docs.map((d) => ({
          orderNumber: d.id,
          orderDate: d.data()['orderDate'].toDate(),
          products: d.data()['products'] ?? [],
        })),
      );
    } catch (error) {
      if ((error as { code?: string }).code === 'permission-denied') this.finalOrderList.set([]);
      else console.error('MyOrdersPage GetOrders() erorr is: ', error);
    }
    this.loaded.set(true);
  }

  viewCart(): Promise<void> {
    return this.opener.viewCart();
  }
}
