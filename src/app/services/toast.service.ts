import { Injectable, inject } from '@angular/core';
import { ToastController } from '@ionic/angular';

import { ToastData } from '../classes/toast-data';
import { collapseSpaces } from './alert.service';

@Injectable({ providedIn: 'root' })
export class ToastService {
  private readonly toasts = inject(ToastController);

  /** Shows the toast at the bottom of the window; completes once it is created. */
  async presentToast(data: ToastData): Promise<void> {
    const toast = await this.toasts.create({
      message: collapseSpaces(data.toastText),
      color: data.toastColor,
      duration: data.toastDuration,
      position: 'bottom',
    });
    void toast.present();
  }
}
