import { Injectable, inject } from '@angular/core';
import { Router } from '@angular/router';
import { ModalController } from '@ionic/angular';

import { AgentType } from '../shared/enums';
import { AuthenticationService } from './authentication.service';

/** Opens the cart: a page inside the agent frame for agents, a full-screen dialog otherwise. */
@Injectable({ providedIn: 'root' })
export class CartOpener {
  private readonly authentication = inject(AuthenticationService);
  private readonly router = inject(Router);
  private readonly modals = inject(ModalController);

  async viewCart(): Promise<void> {
    const user = await this.authentication.getCurrentUser();
    if (user?.agentType === AgentType.agent) {
      await this.router.navigateByUrl('/agent-tabs/cart/page');
      return;
    }
    const { CartPage } = await import('../pages/cart/cart.page');
    const dialog = await this.modals.create({ component: CartPage });
    await dialog.present();
  }
}
