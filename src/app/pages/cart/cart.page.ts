import { Component, OnInit, computed, inject, signal } from '@angular/core';
import { ActivatedRoute, Router } from '@angular/router';
import { httpsCallable } from 'firebase/functions';
import {
  IonButton,
  IonButtons,
  IonCard,
  IonCardContent,
  IonContent,
  IonHeader,
  IonIcon,
  IonItem,
  IonLabel,
  IonList,
  IonRadio,
  IonRadioGroup,
  IonTitle,
  IonToolbar,
  ModalController,
} from '@ionic/angular';

import { environment } from '../../../environments/environment';
import {
  Address,
  OrderCreationData,
  PargoPickupAddress,
  PeachPaymentData,
} from '../../classes/checkout';
import { ToastData } from '../../classes/toast-data';
import { AuthenticationService } from '../../services/authentication.service';
import { Backend } from '../../services/backend';
import { CartService } from '../../services/cart.service';
import { ProductService } from '../../services/product.service';
import { SpinnerService } from '../../services/spinner.service';
import { StorageService } from '../../services/storage.service';
import { ToastService } from '../../services/toast.service';
import {
  AgentType,
  CartMode,
  PargoDeliveryType,
  ShoppingCartStatus,
  StorageKey,
} from '../../shared/enums';
import { deliveryFee, formatRand } from '../../shared/money';
import { AddressPage } from '../address/address.page';
import { PargoPage } from '../pargo/pargo.page';

/** The cart, the delivery choice and the card payment. */
@Component({
  selector: 'page-cart',
  templateUrl: './cart.page.html',
  styleUrls: ['./cart.page.scss'],
  imports: [
    IonHeader,
    IonToolbar,
    IonTitle,
    IonButtons,
    IonButton,
    IonIcon,
    IonContent,
    IonCard,
    IonCardContent,
    IonList,
    IonItem,
    IonLabel,
    IonRadioGroup,
    IonRadio,
  ],
})
export class CartPage implements OnInit {
  private readonly route = inject(ActivatedRoute);
  private readonly router = inject(Router);
  private readonly modals = inject(ModalController);
  private readonly backend = inject(Backend);
  private readonly products = inject(ProductService);
  private readonly spinner = inject(SpinnerService);
  private readonly storage = inject(StorageService);
  private readonly toast = inject(ToastService);
  private readonly authentication = inject(AuthenticationService);
  readonly cart = inject(CartService);
  readonly formatRand = formatRand;

  readonly cartMode = signal<string>(CartMode.modal);
  readonly deliveryType = signal('');
  readonly addressType = signal('');
  readonly deliveryChosen = signal(false);
  readonly deliveryCost = signal(0);
  readonly pickupAddress = signal(new PargoPickupAddress());
  readonly chosenAddress = signal(new Address());
  readonly showCart = signal(true);
  readonly loadDone = signal(false);
  readonly isCustomer = signal(false);
  readonly grandTotal = computed(() => this.cart.total() + this.deliveryCost());
  /** The payment completion route of this client, where the widget returns. */
  readonly returnAddress = new URL('paymentsuccess', document.baseURI).href;

  constructor() {
    this.cart.initialize();
  }

  async ngOnInit(): Promise<void> {
    await this.spinner.showSpinner('CartPage');
    this.route.paramMap.subscribe((params) => {
      const mode = params.get('mode');
      if (mode === CartMode.modal || mode === CartMode.page) this.cartMode.set(mode);
    });
    try {
      const user = await this.authentication.getCurrentUser();
      this.isCustomer.set(user?.agentType === AgentType.customer);
      await this.cart.getShoppingCartProductsFromDB();
      await this.cart.setCartStatus(ShoppingCartStatus.paymentProcessing);
      this.cart.setValues();
    } finally {
      this.loadDone.set(true);
      this.spinner.dismissSpinner('CartPage');
    }
  }

  async closeModal(): Promise<void> {
    await this.cart.setCartStatus(ShoppingCartStatus.idle);
    await this.modals.dismiss().catch(() => undefined);
  }

  async goHome(): Promise<void> {
    const user = await this.authentication.getCurrentUser();
    await this.router.navigateByUrl(
      user?.agentType === AgentType.agent ? '/agent-tabs/Home' : '/Shop',
    );
  }

  async addQuantity(productId: string, productName: string): Promise<void> {
    await this.spinner.showSpinner('CartPage addQuantity');
    try {
      const product = await this.products.getProductByIdDB(productId);
      if (product === null) {
        await this.toast.presentToast(
          new ToastData(`${productName} is no longer sold, so no more can be added.`, 'danger'),
        );
        return;
      }
      await this.cart.reserveUnit(productId, productName);
    } finally {
      this.spinner.dismissSpinner('CartPage addQuantity');
    }
  }

  async removeQuantity(productId: string): Promise<void> {
    await this.spinner.showSpinner('CartPage removeQuantity');
    try {
      await this.cart.decrementCartProductQuantityDB(productId, 1);
    } finally {
      this.spinner.dismissSpinner('CartPage removeQuantity');
    }
  }

  deleteProduct(productId: string): Promise<void> {
    return this.cart.removeProductFromCart(productId);
  }

  async setDelivery(type: string): Promise<void> {
    this.deliveryCost.set(0);
    this.addressType.set('');
    this.deliveryChosen.set(false);
    this.deliveryType.set(type);
    this.deliveryCost.set(deliveryFee);
    if (type !== PargoDeliveryType.warehouseToPickUpPoint) return;
    const dialog = await this.modals.create({ component: PargoPage });
    this.cart.pargoModal = dialog;
    await dialog.present();
    const { data } = await dialog.onWillDismiss<PargoPickupAddress>();
    this.cart.pargoModal = null;
    if (!data) {
      this.noDelivery();
      return;
    }
    this.deliveryChosen.set(true);
    this.deliveryType.set(PargoDeliveryType.warehouseToPickUpPoint);
    this.pickupAddress.set(data);
    await this.storage.set(StorageKey.pargoPickupAddress, data);
    await this.storage.set(StorageKey.deliveryType, PargoDeliveryType.warehouseToPickUpPoint);
  }

  async newAddress(choice: string): Promise<void> {
    this.addressType.set(choice);
    if (choice === 'Default') {
      const user = await this.authentication.getCurrentUser();
      const address = Object.assign(new Address(), {
        streetAddress: user?.streetAddress ?? '',
        suburb: user?.suburb ?? '',
        city: user?.city ?? '',
        province: user?.province ?? '',
        postalCode: user?.postalCode ?? '',
      });
      await this.chooseAddress(address);
      return;
    }
    const dialog = await this.modals.create({ component: AddressPage });
    await dialog.present();
    const { data } = await dialog.onWillDismiss<Address>();
    if (!data) {
      this.noDelivery();
      this.addressType.set('');
      return;
    }
    await this.chooseAddress(data);
    await this.toast.presentToast(
      new ToastData('Address was successfully submitted', 'primary', 2000),
    );
  }

  async makePayment(): Promise<void> {
    await this.spinner.showSpinner('CartPage makePayment', 'Contacting Payment Server...');
    try {
      await this.storeOrderData();
      const charge = Object.assign(new PeachPaymentData(), {
        amount: this.grandTotal(),
        currency: 'ZAR',
        paymentType: 'DB',
        mode: environment.appMode.production ? 'prod' : 'test',
      });
      const call = httpsCallable<PeachPaymentData, { payload?: { result: { id: string } } }>(
        this.backend.functions,
        'chargeAPI-chargeAPI',
      );
      const answer = (await call(charge)).data;
      if (!answer.payload) {
        this.spinner.dismissSpinner('CartPage makePayment');
        await this.toast.presentToast(
          new ToastData(
            'Problem reaching the payment server, please try again later',
            'danger',
            3000,
          ),
        );
        return;
      }
      this.showCart.set(false);
      this.loadWidget(charge.mode, answer.payload.result.id);
      this.spinner.dismissSpinner('CartPage makePayment', 2000);
    } catch (error) {
      console.error('CartPage makePayment() failed', error);
      this.spinner.dismissSpinner('CartPage makePayment');
    }
  }

  closePaymentForm(): void {
    this.showCart.set(true);
  }

  /** Everything the payment completion needs to create the order. */
  async storeOrderData(): Promise<void> {
    const data = new OrderCreationData();
    data.agent = this.cart.user ?? data.agent;
    data.deliveryType = (await this.storage.get<string>(StorageKey.deliveryType)) ?? '';
    if (data.deliveryType === PargoDeliveryType.warehouseToDelivery) {
      data.address = await this.storage.get<Address>(StorageKey.chosenAddress);
      data.pargoSelectedPoint = null;
    } else {
      data.pargoSelectedPoint = await this.storage.get<PargoPickupAddress>(
        StorageKey.pargoPickupAddress,
      );
      data.address = null;
    }
    data.shoppingCartProducts = this.cart.shoppingCart();
    await this.storage.set(StorageKey.orderCreationData, data);
  }

  private loadWidget(mode: 'test' | 'prod', checkoutId: string): void {
    const script = document.createElement('script');
    script.src = `${environment.peachWidgetHosts[mode]}/v1/paymentWidgets.js?checkoutId=${encodeURIComponent(checkoutId)}`;
    document.body.appendChild(script);
  }

  private async chooseAddress(address: Address): Promise<void> {
    this.deliveryChosen.set(true);
    this.deliveryType.set(PargoDeliveryType.warehouseToDelivery);
    this.chosenAddress.set(address);
    await this.storage.set(StorageKey.chosenAddress, address);
    await this.storage.set(StorageKey.deliveryType, PargoDeliveryType.warehouseToDelivery);
  }

  private noDelivery(): void {
    this.deliveryChosen.set(false);
    this.deliveryType.set('');
    this.deliveryCost.set(0);
  }
}
