import { Component, OnInit, computed, inject, signal } from '@angular/core';
import { collection, getDocs, query, where } from 'firebase/firestore';
import {
  IonButtons,
  IonCard,
  IonCardContent,
  IonCardHeader,
  IonCardTitle,
  IonContent,
  IonHeader,
  IonItem,
  IonLabel,
  IonList,
  IonMenuButton,
  IonTitle,
  IonToolbar,
} from '@ionic/angular';

import { AuthenticationService } from '../../services/authentication.service';
import { Backend } from '../../services/backend';
import { formatRand } from '../../shared/money';
import { SaleLine, saleTotal } from '../sales/sales.logic';

/** One sale on the screen: its number and its product lines. */
export interface FinalSaleList {
  saleNumber: string;
  products: SaleLine[];
}

/** The agent's captured sales with their totals. */
@Component({
  selector: 'page-my-sales',
  templateUrl: './my-sales.page.html',
  imports: [
    IonHeader,
    IonToolbar,
    IonButtons,
    IonMenuButton,
    IonTitle,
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
export class MysalesPage implements OnInit {
  private readonly backend = inject(Backend);
  private readonly authentication = inject(AuthenticationService);
  readonly formatRand = formatRand;
  readonly saleTotal = saleTotal;

  readonly sales = signal<FinalSaleList[]>([]);
  readonly grossTotal = computed(() =>
    this.sales().reduce((sum, s) => sum + saleTotal(s.products), 0),
  );

  async ngOnInit(): Promise<void> {
    const user = await this.authentication.getCurrentUser();
    try {
      const mine = await getDocs(
        query(collection(this.backend.db, 'sales'), where('userID', '==', user?.id ?? '')),
      );
      for (const sale of mine.docs) {
        this.sales.update((list) => [...list, { saleNumber: sale.id, products: [] }]);
        void getDocs(collection(sale.ref, 'saleProducts')).then((lines) => {
          const products = lines.docs.map((l) => ({
            productName: l.data()['productName'],
            quantity: l.data()['quantity'],
            price: l.data()['price'],
          }));
          this.sales.update((list) =>
            list.map((s) => (s.saleNumber === sale.id ? { ...s, products } : s)),
          );
        });
      }
    } catch (error) {
      console.error('MysalesPage could not read the sales', error);
    }
  }
}
