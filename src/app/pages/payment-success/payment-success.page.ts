import { DatePipe } from '@angular/common';
import { Component, OnInit, inject, signal } from '@angular/core';
import { ActivatedRoute, Router } from '@angular/router';
import { httpsCallable } from 'firebase/functions';
import {
  IonButton,
  IonButtons,
  IonCard,
  IonCardContent,
  IonCol,
  IonContent,
  IonGrid,
  IonHeader,
  IonIcon,
  IonMenuButton,
  IonRow,
  IonTitle,
  IonToolbar,
} from '@ionic/angular';

import { environment } from '../../../environments/environment';
import { AlertInfo } from '../../classes/alert-info';
import { OrderCreationData } from '../../classes/checkout';
import { AlertService } from '../../services/alert.service';
import { Backend } from '../../services/backend';
import { CartService } from '../../services/cart.service';
import { SpinnerService } from '../../services/spinner.service';
import { StorageService } from '../../services/storage.service';
import { AgentType, StorageKey } from '../../shared/enums';
import { formatRand } from '../../shared/money';
import { settings } from '../../shared/settings';
import { ConfirmationAnswer, deliveryMethodText, outcomesOf } from './payment-success.logic';

/** Where the card widget returns: confirms the payment with the backend and shows the order. */
@Component({
  selector: 'page-payment-success',
  templateUrl: './payment-success.page.html',
  styleUrls: ['./payment-success.page.scss'],
  imports: [
    DatePipe,
    IonHeader,
    IonToolbar,
    IonButtons,
    IonMenuButton,
    IonTitle,
    IonButton,
    IonIcon,
    IonContent,
    IonGrid,
    IonRow,
    IonCol,
    IonCard,
    IonCardContent,
  ],
})
export class PaymentSuccessPage implements OnInit {
  private readonly route = inject(ActivatedRoute);
  private readonly router = inject(Router);
  private readonly backend = inject(Backend);
  private readonly storage = inject(StorageService);
  private readonly spinner = inject(SpinnerService);
  private readonly alerts = inject(AlertService);
  private readonly cart = inject(CartService);
  readonly formatRand = formatRand;

  readonly orderStatus = signal('Creating Order...');
  readonly order = signal<OrderCreationData | null>(null);
  readonly answer = signal<ConfirmationAnswer | null>(null);
  readonly showSummary = signal(false);
  readonly orderDate = new Date();
  readonly deliveryMethod = signal('');

  ngOnInit(): void {
    this.route.queryParamMap.subscribe((params) => void this.confirm(params.get('id') ?? ''));
  }

  async goHome(): Promise<void> {
    const agent = this.order()?.agent?.agentType === AgentType.agent;
    await this.router.navigateByUrl(agent ? '/agent-tabs/Home' : '/Shop');
  }

  private async confirm(checkoutId: string): Promise<void> {
    await this.spinner.showSpinner('PaymentSuccessPage', 'Creating Order...');
    const data = await this.storage.get<OrderCreationData>(StorageKey.orderCreationData);
    this.order.set(data);
    if (!data) {
      this.spinner.dismissSpinner('PaymentSuccessPage');
      return this.notConfirmed(
        'Nothing To Confirm',
        `No order is waiting for this payment on this device. If you paid, please email ${settings.supportEmail} with the payment reference ${checkoutId}.`,
      );
    }
    data.checkOutID = checkoutId;
    data.mode = environment.appMode.production ? 'prod' : 'test';
    let answer: ConfirmationAnswer;
    try {
      // The page was loaded afresh by the widget: the sign-in must be restored first.
      await this.backend.auth.authStateReady();
      const call = httpsCallable<OrderCreationData, ConfirmationAnswer>(
        this.backend.functions,
        'confirmPayment-confirmPayment',
      );
      answer = (await call(data)).data;
    } catch (error) {
      console.error('PaymentSuccessPage confirmPayment failed', error);
      this.spinner.dismissSpinner('PaymentSuccessPage');
      return this.notConfirmed(
        'The Payment Could Not Be Confirmed',
        `The server could not be reached to confirm your payment. Please check your connection and look for the order under Orders later; if it is missing, email ${settings.supportEmail} with the payment reference ${checkoutId}.`,
      );
    }
    this.answer.set(answer);
    for (const outcome of outcomesOf(answer)) {
      if (outcome.summary) await this.cart.setCartRefreshStatus(true);
      this.spinner.dismissSpinner('PaymentSuccessPage');
      this.orderStatus.set(outcome.title);
      if (outcome.summary) {
        this.deliveryMethod.set(deliveryMethodText(answer.payload?.request?.deliveryType));
        this.showSummary.set(true);
      }
      await this.alerts.presentOkAlert(
        new AlertInfo({ header: outcome.header, message: outcome.message }),
      );
      if (outcome.backToCart) {
        const agent = data.agent?.agentType === AgentType.agent;
        await this.router.navigateByUrl(agent ? '/agent-tabs/cart/page' : '/cart/page');
      }
    }
  }

  private async notConfirmed(header: string, message: string): Promise<void> {
    this.orderStatus.set('Payment Not Confirmed');
    await this.alerts.presentOkAlert(new AlertInfo({ header, message }));
  }
}
