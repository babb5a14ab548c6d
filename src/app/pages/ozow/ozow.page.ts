import { AfterViewInit, Component, Input, inject } from '@angular/core';
import {
  IonButton,
  IonButtons,
  IonContent,
  IonHeader,
  IonTitle,
  IonToolbar,
  ModalController,
} from '@ionic/angular';

import { settings } from '../../shared/settings';

type FrameScript = (elementId: string, pageUrl: string, postData: Record<string, unknown>) => void;

/** The bank's instant payment page in a frame; no screen opens it yet. */
@Component({
  selector: 'page-ozow',
  template: `
    <ion-header>
      <ion-toolbar>
        <ion-title>Ozow Payment</ion-title>
        <ion-buttons slot="end"><ion-button (click)="close()">Close</ion-button></ion-buttons>
      </ion-toolbar>
    </ion-header>
    <ion-content><div id="ozowContainer"></div></ion-content>
  `,
  imports: [IonHeader, IonToolbar, IonTitle, IonButtons, IonButton, IonContent],
})
export class OzowPage implements AfterViewInit {
  private readonly modal = inject(ModalController);
  @Input() ozowPostData: Record<string, unknown> = {};

  async ngAfterViewInit(): Promise<void> {
    const createPaymentFrame = await loadFrameScript();
    createPaymentFrame('ozowContainer', settings.ozowPaymentPage, { ...this.ozowPostData });
  }

  close(): void {
    void this.modal.dismiss().catch(() => undefined);
  }
}

// The start document does not load the frame script; it is fetched the first time it is needed.
function loadFrameScript(): Promise<FrameScript> {
  const global = window as unknown as { createPaymentFrame?: FrameScript };
  if (global.createPaymentFrame) return Promise.resolve(global.createPaymentFrame);
  return new Promise((done, fail) => {
    const script = document.createElement('script');
    script.src = 'assets/js/ozow.js';
    script.onload = () => done(global.createPaymentFrame!);
    script.onerror = () => fail(new Error('the payment frame script did not load'));
    document.head.appendChild(script);
  });
}
