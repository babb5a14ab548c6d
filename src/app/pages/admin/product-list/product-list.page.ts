import { Component, OnInit, inject } from '@angular/core';
import { Router } from '@angular/router';
import {
  IonBackButton,
  IonButton,
  IonButtons,
  IonContent,
  IonHeader,
  IonIcon,
  IonItem,
  IonItemOption,
  IonItemOptions,
  IonItemSliding,
  IonLabel,
  IonList,
  IonListHeader,
  IonTitle,
  IonToolbar,
  ModalController,
} from '@ionic/angular';

import { AlertInfo } from '../../../classes/alert-info';
import { Products } from '../../../classes/products';
import { ToastData } from '../../../classes/toast-data';
import { AlertService } from '../../../services/alert.service';
import { AuthenticationService } from '../../../services/authentication.service';
import { CartService } from '../../../services/cart.service';
import { ProductService } from '../../../services/product.service';
import { SpinnerService } from '../../../services/spinner.service';
import { ToastService } from '../../../services/toast.service';
import { CreateupdateProductsPage } from '../createupdate-products/createupdate-products.page';

/** The catalogue for its administrator: edit, restock, add and deactivate products. */
@Component({
  selector: 'page-product-list',
  templateUrl: './product-list.page.html',
  imports: [
    IonHeader,
    IonToolbar,
    IonButtons,
    IonBackButton,
    IonTitle,
    IonButton,
    IonIcon,
    IonContent,
    IonList,
    IonListHeader,
    IonItemSliding,
    IonItem,
    IonLabel,
    IonItemOptions,
    IonItemOption,
  ],
})
export class ProductListPage implements OnInit {
  private readonly router = inject(Router);
  private readonly modals = inject(ModalController);
  private readonly spinner = inject(SpinnerService);
  private readonly alerts = inject(AlertService);
  private readonly toast = inject(ToastService);
  private readonly cart = inject(CartService);
  private readonly authentication = inject(AuthenticationService);
  readonly catalogue = inject(ProductService);

  /** One record for every "add" of this screen, so a second add starts where the first ended. */
  private readonly newProduct = new Products('', 0, 0, '', '', '', '', '', false, true);

  async ngOnInit(): Promise<void> {
    await this.spinner.showSpinner('ProductListPage');
    await this.authentication.getCurrentUser();
    this.spinner.dismissSpinner('ProductListPage');
  }

  async openEditor(product: Products = this.newProduct): Promise<void> {
    const dialog = await this.modals.create({
      component: CreateupdateProductsPage,
      componentProps: { product },
    });
    await dialog.present();
  }

  editQuantity(productId: string): void {
    void this.router.navigateByUrl(`/edit-product-quantity/${productId}`);
  }

  async deleteProduct(productId: string): Promise<void> {
    await this.spinner.showSpinner('ProductListPage deleteProduct');
    const inCart = await this.cart.checkIfProductExistsInCartAdmin(productId);
    this.spinner.dismissSpinner('ProductListPage deleteProduct');
    const message = inCart
      ? 'This prodict cannot be deleted because it exists in some shopping carts. The product can be deactivated so it will not appear in the shop but those that have it in their cart can still buy it.'
      : 'Are you sure you would like to deactivate this product?';
    const answer = await this.alerts.presentYesNoAlert(
      new AlertInfo({ header: 'Warning', message }),
    );
    if (answer !== 'yes') return;
    await this.spinner.showSpinner('ProductListPage deleteProduct');
    const done = await this.catalogue.deativateProduct(productId);
    this.spinner.dismissSpinner('ProductListPage deleteProduct');
    await this.toast.presentToast(
      done
        ? new ToastData('You have successfully deavtivated this product', 'success', 2000)
        : new ToastData('The product could not be deactivated. Please try again.', 'danger', 3000),
    );
  }
}
