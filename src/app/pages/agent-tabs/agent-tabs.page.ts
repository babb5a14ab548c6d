import { Component, inject } from '@angular/core';
import { Router } from '@angular/router';
import { IonBadge, IonIcon, IonLabel, IonTabBar, IonTabButton, IonTabs } from '@ionic/angular';

import { AuthenticationService } from '../../services/authentication.service';
import { AgentType } from '../../shared/enums';

/** The frame agents work in: a tab bar at the bottom, the chosen tab's screen above it. */
@Component({
  selector: 'page-agent-tabs',
  templateUrl: './agent-tabs.page.html',
  imports: [IonTabs, IonTabBar, IonTabButton, IonIcon, IonLabel, IonBadge],
})
export class AgentTabsPage {
  private readonly authentication = inject(AuthenticationService);
  private readonly router = inject(Router);

  /** Units in the cart; the cart service keeps it once the shop exists. */
  itemsInCart = 0;

  async viewCart(): Promise<void> {
    const user = await this.authentication.getCurrentUser();
    const agent = user?.agentType === AgentType.agent;
    await this.router.navigateByUrl(agent ? '/agent-tabs/cart/page' : '/cart');
  }
}
