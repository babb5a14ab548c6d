import { Component, OnInit, inject, signal } from '@angular/core';
import {
  DocumentReference,
  DocumentSnapshot,
  Unsubscribe,
  addDoc,
  collection,
  getDocs,
  limit,
  onSnapshot,
  orderBy,
  query,
  startAt,
  where,
} from 'firebase/firestore';
import {
  ActionSheetController,
  IonBackButton,
  IonButton,
  IonButtons,
  IonContent,
  IonHeader,
  IonItem,
  IonItemDivider,
  IonLabel,
  IonList,
  IonTitle,
  IonToolbar,
  ModalController,
} from '@ionic/angular';

import { Order, OrderGroup, orderConverter } from '../../../classes/order';
import { ToastData } from '../../../classes/toast-data';
import { Backend } from '../../../services/backend';
import { SpinnerService } from '../../../services/spinner.service';
import { ToastService } from '../../../services/toast.service';
import { ViewOrderPage } from '../view-order/view-order.page';
import { formatLongDate, groupOrders } from './orders.logic';

export const ORDER_PAGE_LIMIT = 10;
/** How long a resend waits for the mail sender before saying the outcome is unknown. */
const mailWatchMs = 60_000;

/** Every order, newest first, by day, ten at a time; view one or resend its mail. */
@Component({
  selector: 'page-orders',
  templateUrl: './orders.page.html',
  imports: [
    IonHeader,
    IonToolbar,
    IonButtons,
    IonBackButton,
    IonTitle,
    IonContent,
    IonList,
    IonItemDivider,
    IonItem,
    IonLabel,
    IonButton,
  ],
})
export class OrdersPage implements OnInit {
  private readonly backend = inject(Backend);
  private readonly spinner = inject(SpinnerService);
  private readonly toast = inject(ToastService);
  private readonly sheets = inject(ActionSheetController);
  private readonly modals = inject(ModalController);
  readonly formatLongDate = formatLongDate;

  readonly orderList = signal<Order[]>([]);
  readonly groupedOrders = signal<OrderGroup[]>([]);
  private lastOrderSnapshot: DocumentSnapshot | null = null;

  async ngOnInit(): Promise<void> {
    await this.spinner.showSpinner('OrdersPage');
    try {
      const page = await getDocs(this.ordersQuery());
      this.lastOrderSnapshot = page.docs[page.docs.length - 1] ?? null;
      this.append(page.docs.map((d) => d.data()));
    } catch (error) {
      console.error('OrdersPage could not read the orders', error);
    } finally {
      this.spinner.dismissSpinner('OrdersPage');
    }
  }

  async getNextOrders(): Promise<void> {
    if (!this.lastOrderSnapshot) {
      await this.toast.presentToast(new ToastData('No more orders to lead', 'danger', 4000));
      return;
    }
    await this.spinner.showSpinner('OrdersPage next');
    try {
      const page = await getDocs(this.ordersQuery(this.lastOrderSnapshot));
      this.lastOrderSnapshot = page.docs[page.docs.length - 1] ?? this.lastOrderSnapshot;
      if (page.docs.length >= 2) this.append(page.docs.slice(1).map((d) => d.data()));
      if (page.docs.length === 1) {
        await this.toast.presentToast(new ToastData('No more orders to lead', 'danger', 4000));
      }
    } catch (error) {
      console.error('OrdersPage could not read more orders', error);
    } finally {
      this.spinner.dismissSpinner('OrdersPage next');
    }
  }

  async manage(order: Order): Promise<void> {
    const sheet = await this.sheets.create({
      header: 'Manage Orders',
      buttons: [
        { text: 'View Order', handler: () => void this.viewOrder(order.orderNumber) },
        { text: 'Resend Email', handler: () => void this.resendOrderEmail(order.orderNumber) },
        { text: 'Cancel', role: 'cancel', cssClass: 'danger-text' },
      ],
    });
    await sheet.present();
  }

  async viewOrder(orderNumber: number): Promise<void> {
    const order = this.orderList().find((o) => o.orderNumber === orderNumber);
    if (!order) return;
    const dialog = await this.modals.create({
      component: ViewOrderPage,
      componentProps: { order },
    });
    await dialog.present();
  }

  /** Sends the order's first confirmation mail again and reports what the mail sender did. */
  async resendOrderEmail(orderNumber: number): Promise<void> {
    await this.spinner.showSpinner('OrdersPage resend');
    const mail = collection(this.backend.db, 'mail');
    let copy;
    try {
      const found = await getDocs(query(mail, where('orderNumber', '==', orderNumber)));
      const first = found.docs[0]?.data();
      if (!first) {
        this.spinner.dismissSpinner('OrdersPage resend');
        await this.toast.presentToast(
          new ToastData(
            `Order ${orderNumber} has no confirmation email to send again.`,
            'warning',
            3000,
          ),
        );
        return;
      }
      copy = await addDoc(mail, {
        to: first['to'],
        message: { subject: first['message']?.subject ?? '', html: first['message']?.html ?? '' },
      });
    } catch (error) {
      console.error('OrdersPage resendOrderEmail() failed', error);
      this.spinner.dismissSpinner('OrdersPage resend');
      await this.toast.presentToast(
        new ToastData('The email could not be queued. Please try again.', 'danger', 4000),
      );
      return;
    }
    const state = await watchDelivery(copy, mailWatchMs);
    this.spinner.dismissSpinner('OrdersPage resend');
    if (state === 'SUCCESS') {
      await this.toast.presentToast(
        new ToastData('Email has been sent successfully.', 'success', 3000),
      );
    } else if (state === null) {
      await this.toast.presentToast(
        new ToastData(
          'The email is queued, but whether it was sent is not known yet. Check again later.',
          'warning',
          4000,
        ),
      );
    } else {
      await this.toast.presentToast(
        new ToastData(
          'Email failed to send. Please contact your system administrator',
          'danger',
          4000,
        ),
      );
    }
  }

  private ordersQuery(from?: DocumentSnapshot) {
    const orders = collection(this.backend.db, 'orders').withConverter(orderConverter);
    return from
      ? query(orders, orderBy('orderDate', 'desc'), startAt(from), limit(ORDER_PAGE_LIMIT))
      : query(orders, orderBy('orderDate', 'desc'), limit(ORDER_PAGE_LIMIT));
  }

  private append(orders: Order[]): void {
    this.orderList.update((list) => [...list, ...orders]);
    this.groupedOrders.set(groupOrders(this.orderList()));
  }
}

/**
 * Watches a new mail document until the mail sender has finished with it and answers its
 * delivery state: at its fourth version (the client's write, then the sender's three), or as
 * soon as a final state shows, since the sender may be done before the watch starts. Null
 * when `limitMs` passes first.
 */
function watchDelivery(mail: DocumentReference, limitMs: number): Promise<string | null> {
  return new Promise((done) => {
    let versions = 0;
    let stop: Unsubscribe | undefined;
    const finish = (state: string | null) => {
      clearTimeout(timer);
      stop?.();
      done(state);
    };
    const timer = setTimeout(() => finish(null), limitMs);
    stop = onSnapshot(mail, (snapshot) => {
      versions++;
      const state = snapshot.data()?.['delivery']?.state as string | undefined;
      if (versions >= 4 || state === 'SUCCESS' || state === 'ERROR') finish(state ?? '');
    });
  });
}
