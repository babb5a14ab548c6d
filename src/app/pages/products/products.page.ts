import { Component, computed, inject } from '@angular/core';
import { ActivatedRoute, Router } from '@angular/router';
import {
  IonButton,
  IonButtons,
  IonCard,
  IonContent,
  IonHeader,
  IonIcon,
  IonTitle,
  IonToolbar,
} from '@ionic/angular';

import { AuthenticationService } from '../../services/authentication.service';
import { CartService } from '../../services/cart.service';
import { ProductService } from '../../services/product.service';
import { AgentType } from '../../shared/enums';

/** The active products of one line, with buttons that add and remove units in the cart. */
@Component({
  selector: 'page-products',
  templateUrl: './products.page.html',
  styleUrls: ['./products.page.scss'],
  imports: [IonHeader, IonToolbar, IonTitle, IonButtons, IonButton, IonContent, IonCard, IonIcon],
})
export class ProductsPage {
  private readonly router = inject(Router);
  private readonly authentication = inject(AuthenticationService);
  readonly cart = inject(CartService);
  private readonly catalogue = inject(ProductService);

  readonly productType: string | null = inject(ActivatedRoute).snapshot.paramMap.get('productType');
  readonly products = computed(() =>
    this.catalogue.products().filter((p) => p.productType === this.productType),
  );

  add(productName: string, productId: string): Promise<void> {
    return this.cart.addToCart(productName, productId);
  }

  remove(productId: string): Promise<void> {
    return this.cart.decrementCartProductQuantityDB(productId, 1);
  }

  async closeModal(): Promise<void> {
    const user = await this.authentication.getCurrentUser();
    await this.router.navigateByUrl(
      user?.agentType === AgentType.agent ? '/agent-tabs/Shop/' : '/Shop/',
    );
  }
}
