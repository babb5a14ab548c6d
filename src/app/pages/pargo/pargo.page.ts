import { AfterViewInit, Component, OnDestroy, inject } from '@angular/core';
import { DomSanitizer } from '@angular/platform-browser';
import { IonButton, IonButtons, IonContent, IonHeader, IonTitle, IonToolbar } from '@ionic/angular';

import { environment } from '../../../environments/environment';
import { pickupPointFromMessage } from '../../classes/checkout';
import { CartService } from '../../services/cart.service';

/** The courier's pickup-point map; closes itself with the point chosen there, or with nothing. */
@Component({
  selector: 'page-pargo',
  template: `
    <ion-header>
      <ion-toolbar>
        <ion-title>Pargo</ion-title>
        <ion-buttons slot="end"
          ><ion-button class="close" (click)="closeModal()">Close</ion-button></ion-buttons
        >
      </ion-toolbar>
    </ion-header>
    <ion-content>
      <div class="map">
        <iframe name="iframe" id="iframe" [src]="mapUrl" title="Pickup points"></iframe>
      </div>
    </ion-content>
  `,
  styles: [
    `
      .map {
        display: flex;
        justify-content: center;
      }
      iframe {
        height: 700px;
        width: 395px;
        border: 1px solid #ebebeb;
        overflow: hidden;
      }
    `,
  ],
  imports: [IonHeader, IonToolbar, IonTitle, IonButtons, IonButton, IonContent],
})
export class PargoPage implements AfterViewInit, OnDestroy {
  private readonly cart = inject(CartService);
  readonly mapUrl = inject(DomSanitizer).bypassSecurityTrustResourceUrl(environment.pargoMapUrl);

  private readonly onPargoData = (event: Event) => {
    const detail = (event as CustomEvent).detail;
    if (!detail || typeof detail !== 'object') return;
    void this.cart.pargoModal?.dismiss(pickupPointFromMessage(detail));
  };

  ngAfterViewInit(): void {
    // The relay of the global script re-dispatches the map page's messages, and only its own.
    const relay = (window as unknown as { eventListener?: (origin: string) => void }).eventListener;
    relay?.(new URL(environment.pargoMapUrl).origin);
    window.addEventListener('PargoPoint', this.onPargoData);
  }

  ngOnDestroy(): void {
    window.removeEventListener('PargoPoint', this.onPargoData);
  }

  closeModal(): void {
    void this.cart.pargoModal?.dismiss();
  }
}
