import { CUSTOM_ELEMENTS_SCHEMA, Component, OnInit, computed, inject, signal } from '@angular/core';
import {
  collection,
  collectionGroup,
  doc,
  getDocs,
  orderBy,
  query,
  runTransaction,
  writeBatch,
} from 'firebase/firestore';
import {
  IonButton,
  IonButtons,
  IonContent,
  IonHeader,
  IonItem,
  IonLabel,
  IonList,
  IonMenuButton,
  IonThumbnail,
  IonTitle,
  IonToolbar,
  ModalController,
} from '@ionic/angular';
import { register as registerSwiper } from 'swiper/element/bundle';

import { AllAgent } from '../../classes/all-agent';
import { CaptureProducts, Products, productFromData } from '../../classes/products';
import { ToastData } from '../../classes/toast-data';
import { AuthenticationService } from '../../services/authentication.service';
import { Backend } from '../../services/backend';
import { ToastService } from '../../services/toast.service';
import { formatRand } from '../../shared/money';
import { settings } from '../../shared/settings';
import { ProductdetailsPage } from '../productdetails/productdetails.page';
import { byProductName, saleTotal } from './sales.logic';

registerSwiper();

class NoCounter extends Error {}

/** An agent records a sale to their own clients: products, quantities and prices. */
@Component({
  selector: 'page-sales',
  templateUrl: './sales.page.html',
  styleUrls: ['./sales.page.scss'],
  imports: [
    IonHeader,
    IonToolbar,
    IonButtons,
    IonMenuButton,
    IonTitle,
    IonContent,
    IonList,
    IonItem,
    IonThumbnail,
    IonLabel,
    IonButton,
  ],
  schemas: [CUSTOM_ELEMENTS_SCHEMA],
})
export class SalesPage implements OnInit {
  private readonly backend = inject(Backend);
  private readonly authentication = inject(AuthenticationService);
  private readonly toast = inject(ToastService);
  private readonly modals = inject(ModalController);
  readonly formatRand = formatRand;

  readonly choices = signal<Products[]>([]);
  readonly lines = signal<CaptureProducts[]>([]);
  readonly total = computed(() => saleTotal(this.lines()));
  private user: AllAgent | null = null;

  async ngOnInit(): Promise<void> {
    this.user = await this.authentication.getCurrentUser();
    const group = async (name: string) =>
      (
        await getDocs(query(collectionGroup(this.backend.db, name), orderBy('productName')))
      ).docs.map((d) => ({ ...productFromData(d.data()), productID: d.id }));
    try {
      this.choices.set(
        byProductName([...(await group('herProducts')), ...(await group('himProducts'))]),
      );
    } catch (error) {
      console.error('SalesPage could not read the products', error);
    }
  }

  /** Adds the product as a new line (and opens its details), or removes its line. */
  async selectProduct(productId: string): Promise<void> {
    const lines = this.lines();
    if (lines.some((l) => l.productID === productId)) {
      this.lines.set(lines.filter((l) => l.productID !== productId));
      return;
    }
    const product = this.choices().find((p) => p.productID === productId);
    if (!product) return;
    const line = new CaptureProducts(product.productName, 0, productId, 0);
    this.lines.set([...lines, line]);
    await this.viewProductDetails(line);
  }

  async viewProductDetails(line: CaptureProducts): Promise<void> {
    const sheet = await this.modals.create({
      component: ProductdetailsPage,
      componentProps: { product: line },
      breakpoints: [0, 0.2, 0.5, 1],
      initialBreakpoint: 0.2,
    });
    await sheet.present();
    await sheet.onDidDismiss();
    this.lines.set([...this.lines()]); // the sheet edited the line in place
  }

  /**
   * Takes the next sale number and stores the sale with all its lines at once; the lines stay
   * on screen for another try when that fails.
   */
  async submit(): Promise<void> {
    const db = this.backend.db;
    const counter = doc(db, 'saleNumbers', settings.saleCounterId);
    let saleNumber: number;
    try {
      saleNumber = await runTransaction(db, async (tx) => {
        const current = await tx.get(counter);
        if (!current.exists()) throw new NoCounter();
        const taken = current.data()['saleNumber'] as number;
        tx.update(counter, { saleNumber: taken + 1 });
        return taken;
      });
    } catch (error) {
      const text =
        error instanceof NoCounter
          ? `The sale was not captured: sale numbers are not set up. Please email ${settings.supportEmail}.`
          : 'The sale was not captured. Please check your connection and try again.';
      if (!(error instanceof NoCounter)) console.error('SalesPage submit() failed', error);
      await this.toast.presentToast(new ToastData(text, 'danger', 4000));
      return;
    }
    const batch = writeBatch(db);
    const sale = doc(db, 'sales', String(saleNumber));
    batch.set(sale, { userID: this.user?.id ?? '' });
    for (const line of this.lines()) {
      batch.set(doc(collection(sale, 'saleProducts')), {
        productName: line.productName,
        quantity: line.quantity ?? 0,
        price: line.price ?? 0,
      });
    }
    try {
      await batch.commit();
    } catch (error) {
      console.error('SalesPage storing the sale failed', error);
      await this.toast.presentToast(
        new ToastData('The sale could not be stored. Please try again.', 'danger', 4000),
      );
      return;
    }
    await this.toast.presentToast(new ToastData('Sale Successfully Captured', 'success', 2000));
    this.lines.set([]);
  }
}
