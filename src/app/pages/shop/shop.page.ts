import { Component, OnInit, inject, signal } from '@angular/core';
import { Router } from '@angular/router';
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
  IonMenuButton,
  IonTitle,
  IonToolbar,
} from '@ionic/angular';

import { AuthenticationService } from '../../services/authentication.service';
import { CartOpener } from '../../services/cart-opener.service';
import { CartService } from '../../services/cart.service';
import { AgentType } from '../../shared/enums';

/** The two product lines, each with its price texts and the way into its list. */
@Component({
  selector: 'page-shop',
  templateUrl: './shop.page.html',
  styleUrls: ['./shop.page.scss'],
  imports: [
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
  ],
})
export class ShopPage implements OnInit {
  private readonly authentication = inject(AuthenticationService);
  private readonly router = inject(Router);
  readonly cart = inject(CartService);
  private readonly opener = inject(CartOpener);

  readonly agentType = signal<string | undefined>(undefined);
  readonly lines = [
    {
      type: 'zevuziruz',
      picture: 'assets/zevuziruz.png',
      title: 'For Him',
      button: 'Show Products for Him',
    },
    {
      type: 'zururizez',
      picture: 'assets/zururizez.png',
      title: 'For Her',
      button: 'Show Products for Her',
    },
  ];

  constructor() {
    this.cart.initialize();
    void this.cart.getShoppingCartProductsFromDB();
  }

  async ngOnInit(): Promise<void> {
    this.agentType.set((await this.authentication.getCurrentUser())?.agentType);
  }

  isAgent(): boolean {
    return this.agentType() === AgentType.agent;
  }

  isCustomer(): boolean {
    return this.agentType() === AgentType.customer;
  }

  viewProducts(type: string): void {
    void this.router.navigateByUrl(
      this.isAgent() ? `/agent-tabs/products/${type}` : `/products/${type}`,
    );
  }

  viewCart(): Promise<void> {
    return this.opener.viewCart();
  }
}
