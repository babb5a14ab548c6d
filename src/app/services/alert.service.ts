import { Injectable, inject } from '@angular/core';
import { AlertController, AlertButton } from '@ionic/angular';

import { AlertInfo } from '../classes/alert-info';

/** Modal alerts; each answers the role of the button that closed it ("backdrop" outside). */
@Injectable({ providedIn: 'root' })
export class AlertService {
  private readonly alerts = inject(AlertController);

  presentOkAlert(info: AlertInfo): Promise<string | undefined> {
    return this.present(info, [{ text: 'OK' }]);
  }

  presentYesNoAlert(info: AlertInfo): Promise<string | undefined> {
    return this.present(info, [
      { text: 'Yes', role: 'yes', id: 'yes-button' },
      { text: 'No', role: 'no', id: 'no-button' },
    ]);
  }

  presentBackToCartAlert(info: AlertInfo): Promise<string | undefined> {
    return this.present(info, [{ text: 'Back To Cart', role: 'yes', id: 'back-to-cart' }]);
  }

  /** The update offer: one "Update" button; a tap outside does not close it. */
  presentUpdateAlert(info: AlertInfo): Promise<string | undefined> {
    return this.present(info, [{ text: 'Update', role: 'yes', id: 'update-app' }], false);
  }

  private async present(
    info: AlertInfo,
    buttons: AlertButton[],
    backdropDismiss = true,
  ): Promise<string | undefined> {
    const alert = await this.alerts.create({
      cssClass: 'alert',
      header: info.header,
      subHeader: info.subHeader,
      message: collapseSpaces(info.message),
      buttons,
      backdropDismiss,
    });
    await alert.present();
    return (await alert.onDidDismiss()).role;
  }
}

/** Shown texts have their runs of spaces and line breaks collapsed into single spaces. */
export function collapseSpaces(text: string): string {
  return text.replace(/\s+/g, ' ');
}
