import { Component, inject } from '@angular/core';
import { IonBadge, IonIcon, IonLabel, IonTabBar, IonTabButton, IonTabs } from '@ionic/angular';

import { CartOpener } from '../../services/cart-opener.service';
import { CartService } from '../../services/cart.service';

/** The frame agents work in: a tab bar at the bottom, the chosen tab's screen above it. */
@Component({
  selector: 'page-agent-tabs',
  templateUrl: './agent-tabs.page.html',
  imports: [IonTabs, IonTabBar, IonTabButton, IonIcon, IonLabel, IonBadge],
})
export class AgentTabsPage {
  private readonly opener = inject(CartOpener);
  readonly cart = inject(CartService);

  viewCart(): Promise<void> {
    return this.opener.viewCart();
  }
}
