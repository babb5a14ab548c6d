import { Component, OnInit, inject, signal } from '@angular/core';
import { ActivatedRoute, Router } from '@angular/router';
import { doc, increment, writeBatch } from 'firebase/firestore';
import {
  IonBackButton,
  IonButton,
  IonButtons,
  IonCard,
  IonCardContent,
  IonContent,
  IonHeader,
  IonIcon,
  IonInput,
  IonItem,
  IonLabel,
  IonList,
  IonListHeader,
  IonTitle,
  IonToolbar,
} from '@ionic/angular';

import { AlertInfo } from '../../../classes/alert-info';
import { Products } from '../../../classes/products';
import { ToastData } from '../../../classes/toast-data';
import { AlertService } from '../../../services/alert.service';
import { Backend } from '../../../services/backend';
import { ProductService } from '../../../services/product.service';
import { SpinnerService } from '../../../services/spinner.service';
import { ToastService } from '../../../services/toast.service';
import { ParamKey } from '../../../shared/enums';
import { parseAmount } from './stock.logic';

/** Collects stock additions and applies them all in one atomic batch of increments. */
@Component({
  selector: 'page-edit-product-quantity',
  templateUrl: './edit-product-quantity.page.html',
  imports: [
    IonHeader,
    IonToolbar,
    IonButtons,
    IonBackButton,
    IonTitle,
    IonContent,
    IonList,
    IonListHeader,
    IonItem,
    IonLabel,
    IonInput,
    IonButton,
    IonCard,
    IonCardContent,
    IonIcon,
  ],
})
export class EditProductQuantityPage implements OnInit {
  private readonly route = inject(ActivatedRoute);
  private readonly router = inject(Router);
  private readonly backend = inject(Backend);
  private readonly spinner = inject(SpinnerService);
  private readonly alerts = inject(AlertService);
  private readonly toast = inject(ToastService);
  readonly catalogue = inject(ProductService);

  readonly productsToUpdate = signal<Products[]>([]);
  readonly currentProduct = signal<Products | null>(null);
  readonly showProductSelector = signal(false);
  readonly isProductChosen = signal(false);
  amountText = '';

  async ngOnInit(): Promise<void> {
    await this.spinner.showSpinner('EditProductQuantityPage');
    const productId = this.route.snapshot.paramMap.get(ParamKey.productId);
    if (productId) {
      const product = this.catalogue.getProductById(productId);
      if (product) this.productSelectedFromList(product);
      else this.showProductSelector.set(true);
    }
    this.spinner.dismissSpinner('EditProductQuantityPage');
  }

  addProductFromList(): void {
    this.showProductSelector.set(true);
  }

  productSelectedFromList(product: Products): void {
    const copy = returnNewProduct(product);
    this.currentProduct.set(copy);
    this.amountText = String(copy.stockQuantity);
    this.showProductSelector.set(false);
    this.isProductChosen.set(true);
  }

  async addCurrentProductToUpdateList(): Promise<void> {
    const amount = parseAmount(this.amountText);
    const product = this.currentProduct();
    if (!product) return;
    if (amount === null) {
      await this.toast.presentToast(
        new ToastData(
          'Please enter a whole number of units, for example 5, or -2 to lower the stock.',
          'danger',
          3000,
        ),
      );
      return;
    }
    this.productsToUpdate.update((list) => [...list, { ...product, stockQuantity: amount }]);
    this.isProductChosen.set(false);
    this.currentProduct.set(null);
  }

  removeAddition(index: number): void {
    this.productsToUpdate.update((list) => list.filter((_, i) => i !== index));
  }

  getPreviousProductQuantity(productId: string): number {
    return this.catalogue.getProductById(productId)?.stockQuantity ?? 0;
  }

  getNewProductQuantity(productId: string, amount: number): number {
    return this.getPreviousProductQuantity(productId) + amount;
  }

  async submitStockUpdate(): Promise<void> {
    const answer = await this.alerts.presentYesNoAlert(
      new AlertInfo({
        header: 'Confirmation',
        message: 'Are you sure you want to submit these new stock quanties?',
      }),
    );
    if (answer !== 'yes') return;
    await this.spinner.showSpinner('EditProductQuantityPage submit');
    const batch = writeBatch(this.backend.db);
    for (const addition of this.productsToUpdate()) {
      batch.update(doc(this.backend.db, 'allProducts', addition.productID), {
        stockQuantity: increment(addition.stockQuantity),
      });
    }
    try {
      await batch.commit();
    } catch (error) {
      console.error('The batch write failed', error);
      this.spinner.dismissSpinner('EditProductQuantityPage submit');
      await this.toast.presentToast(
        new ToastData(
          'The product quanties failed to update. Please try again or contact your system administrator.',
          'danger',
          3000,
        ),
      );
      return;
    }
    this.initializeValues();
    this.spinner.dismissSpinner('EditProductQuantityPage submit');
    await this.router.navigateByUrl('/agent-tabs/Admin');
    await this.toast.presentToast(
      new ToastData('The products have been successfully updated', 'success', 3000),
    );
  }

  initializeValues(): void {
    this.currentProduct.set(null);
    this.showProductSelector.set(false);
    this.isProductChosen.set(false);
    this.productsToUpdate.set([]);
  }
}

/** A copy of a catalogue product, active. */
function returnNewProduct(p: Products): Products {
  return new Products(
    p.productName,
    p.stockQuantity,
    p.price,
    p.imageSrc,
    p.productID,
    p.size,
    p.productType,
    p.brandName,
    p.isCommissionable,
    true,
  );
}
