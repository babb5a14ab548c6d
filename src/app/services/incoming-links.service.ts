import { Injectable, inject } from '@angular/core';
import { Router } from '@angular/router';

import { routeOfLink } from '../menu';
import { RegisterDeepService } from './register-deep.service';

/** Links that open the client: registration invitations, payment returns, the shop. */
const deepLinkTable: Record<string, string> = {
  '/paymentsuccess': 'paymentsuccess',
  '/Shop': 'Shop',
  '/Register': 'Register',
};

/**
 * Incoming links. Both facilities that deliver them belong to mobile platforms; the desktop
 * has neither, so here the listener never fires and the link table ends at once.
 */
@Injectable({ providedIn: 'root' })
export class IncomingLinksService {
  private readonly router = inject(Router);
  private readonly registerDeep = inject(RegisterDeepService);

  /** The app-URL listener: there is no platform facility for it on the desktop. */
  listenForAppUrl(): void {}

  /** The deep-link table: without a link facility it ends at once with no match. */
  subscribeToDeepLinks(): void {
    console.log('Deep link did not match: this platform delivers no links');
  }

  /** Opens a link as the mobile platforms would deliver it. */
  async open(url: string): Promise<void> {
    const route = routeOfLink(url);
    if (!route) return;
    const link = new URL(route, 'https://link.invalid');
    const target = deepLinkTable[link.pathname];
    if (!target) {
      console.log('Deep link did not match:', url);
      await this.router.navigateByUrl(route).catch((error) => console.error(error));
      return;
    }
    if (target === 'Register') this.registerDeep.referralCode = link.searchParams.get('id') ?? '';
    await this.router.navigateByUrl(target);
  }
}
