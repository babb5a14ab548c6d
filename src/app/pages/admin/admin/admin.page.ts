import { Component, inject } from '@angular/core';
import { Router } from '@angular/router';
import {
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

/** The administrator's menu of functions. */
@Component({
  selector: 'page-admin',
  template: `
    <ion-header>
      <ion-toolbar>
        <ion-buttons slot="start"><ion-menu-button></ion-menu-button></ion-buttons>
        <ion-title>Admin</ion-title>
      </ion-toolbar>
    </ion-header>
    <ion-content>
      <ion-card>
        <ion-card-header><ion-card-title>Admin Functions</ion-card-title></ion-card-header>
        <ion-card-content>
          @for (item of functions; track item.url) {
            <ion-card button class="function" (click)="open(item.url)">
              <ion-card-content class="row">
                <span>{{ item.label }}</span>
                <ion-icon name="chevron-down"></ion-icon>
              </ion-card-content>
            </ion-card>
          }
        </ion-card-content>
      </ion-card>
    </ion-content>
  `,
  styles: [
    `
      .row {
        display: flex;
        justify-content: space-between;
        align-items: center;
        font-size: 18px;
        font-weight: bold;
      }
    `,
  ],
  imports: [
    IonHeader,
    IonToolbar,
    IonButtons,
    IonMenuButton,
    IonTitle,
    IonContent,
    IonCard,
    IonCardHeader,
    IonCardTitle,
    IonCardContent,
    IonIcon,
  ],
})
export class AdminPage {
  private readonly router = inject(Router);
  readonly functions = [
    { label: 'Manage Products', url: '/Admin/product-list' },
    { label: 'Add Stock', url: '/Admin/edit-product-quantity' },
    { label: 'Commissions', url: '/Admin/Commissions' },
    { label: 'Orders', url: '/Admin/orders' },
  ];

  open(url: string): void {
    void this.router.navigateByUrl(url);
  }
}
