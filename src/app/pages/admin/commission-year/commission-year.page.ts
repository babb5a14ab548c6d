import { Component, OnInit, inject, signal } from '@angular/core';
import { ActivatedRoute } from '@angular/router';
import {
  collection,
  doc,
  getDoc,
  getDocs,
  orderBy,
  query,
  updateDoc,
  where,
} from 'firebase/firestore';
import {
  IonBackButton,
  IonButton,
  IonButtons,
  IonCheckbox,
  IonContent,
  IonHeader,
  IonIcon,
  IonItem,
  IonLabel,
  IonList,
  IonListHeader,
  IonTitle,
  IonToolbar,
} from '@ionic/angular';

import { AlertInfo } from '../../../classes/alert-info';
import { Commission, commissionConverter } from '../../../classes/commission';
import { ToastData } from '../../../classes/toast-data';
import { AlertService } from '../../../services/alert.service';
import { Backend } from '../../../services/backend';
import { ToastService } from '../../../services/toast.service';
import { ParamKey } from '../../../shared/enums';
import { formatRand } from '../../../shared/money';

/** Every agent's commission for one month, largest first, with the paid flag. */
@Component({
  selector: 'page-commission-year',
  templateUrl: './commission-year.page.html',
  imports: [
    IonHeader,
    IonToolbar,
    IonButtons,
    IonBackButton,
    IonButton,
    IonIcon,
    IonTitle,
    IonContent,
    IonList,
    IonListHeader,
    IonItem,
    IonLabel,
    IonCheckbox,
  ],
})
export class CommissionYearPage implements OnInit {
  private readonly route = inject(ActivatedRoute);
  private readonly backend = inject(Backend);
  private readonly alerts = inject(AlertService);
  private readonly toast = inject(ToastService);
  readonly formatRand = formatRand;
  readonly commissions = signal<Commission[]>([]);
  private year = 0;
  private month = 0;

  async ngOnInit(): Promise<void> {
    const params = this.route.snapshot.paramMap;
    this.year = parseInt(params.get(ParamKey.year) ?? '', 10);
    this.month = parseInt(params.get(ParamKey.month) ?? '', 10);
    await this.getCommissions();
  }

  async getCommissions(): Promise<void> {
    try {
      const found = await getDocs(
        query(
          collection(this.backend.db, 'monthlyCommission'),
          where('month', '==', this.month),
          where('year', '==', this.year),
          orderBy('totalCommission', 'desc'),
        ).withConverter(commissionConverter),
      );
      this.commissions.set(found.docs.map((d) => d.data()));
      for (const commission of this.commissions()) {
        const id = `${commission.receiverId}_${this.month}_${this.year}`;
        void getDoc(doc(this.backend.db, 'monthlyOrderCount', id)).then((count) =>
          this.setRow(commission.receiverId, {
            monthlyOrderCount: count.exists() ? count.data()['totalProductsOrdered'] : 0,
          }),
        );
      }
    } catch (error) {
      console.error('CommissionYearPage could not read the commissions', error);
    }
  }

  /** A click on a row's box: the box shows the state asked about until the answer. */
  async changeIsPaid(commission: Commission, checkbox: HTMLIonCheckboxElement): Promise<void> {
    const wasPaid = commission.isPaid;
    checkbox.checked = !wasPaid;
    const message = wasPaid
      ? 'Are you sure you want to cancel this users payment?'
      : 'Are you sure you want to set this user as paid?';
    const answer = await this.alerts.presentYesNoAlert(
      new AlertInfo({ header: 'Confirmation', message }),
    );
    if (answer !== 'yes') {
      checkbox.checked = wasPaid;
      return;
    }
    const id = `${commission.receiverId}_${this.month}_${this.year}`;
    try {
      await updateDoc(doc(this.backend.db, 'monthlyCommission', id), { isPaid: !wasPaid });
      this.changePaid(commission.receiverId, !wasPaid);
    } catch (error) {
      console.error(wasPaid ? 'Error changing to unpaid' : 'Error changing to paid', error);
      checkbox.checked = wasPaid;
      await this.toast.presentToast(
        new ToastData('The payment state could not be saved. Please try again.', 'danger', 3000),
      );
    }
  }

  changePaid(receiverId: string, isPaid: boolean): void {
    this.setRow(receiverId, { isPaid });
  }

  private setRow(receiverId: string, change: Partial<Commission>): void {
    this.commissions.update((rows) =>
      rows.map((row) =>
        row.receiverId === receiverId ? Object.assign(new Commission(), row, change) : row,
      ),
    );
  }
}
