import { Component, OnInit, inject, signal } from '@angular/core';
import { getDownloadURL, listAll, ref } from 'firebase/storage';
import {
  IonButton,
  IonButtons,
  IonContent,
  IonHeader,
  IonTitle,
  IonToolbar,
  ModalController,
} from '@ionic/angular';

import { Backend } from '../../../services/backend';

/** An image in storage: its name in images/ and its download URL. */
export interface IImageData {
  name: string;
  url: string;
}

/** The images uploaded before; tapping one closes the dialog with it. */
@Component({
  selector: 'page-image-list',
  template: `
    <ion-header>
      <ion-toolbar>
        <ion-title>ImageList</ion-title>
        <ion-buttons slot="end"><ion-button (click)="close()">Close</ion-button></ion-buttons>
      </ion-toolbar>
    </ion-header>
    <ion-content>
      @for (image of images(); track image.name) {
        <div class="image">
          <img [src]="image.url" [alt]="image.name" (click)="choose(image)" />
        </div>
      }
    </ion-content>
  `,
  styles: [
    `
      .image {
        text-align: center;
        padding: 8px;
      }
      img {
        width: 75px;
        cursor: pointer;
      }
    `,
  ],
  imports: [IonHeader, IonToolbar, IonTitle, IonButtons, IonButton, IonContent],
})
export class ImageListPage implements OnInit {
  private readonly backend = inject(Backend);
  private readonly modal = inject(ModalController);
  readonly images = signal<IImageData[]>([]);

  async ngOnInit(): Promise<void> {
    try {
      const listed = await listAll(ref(this.backend.storage, 'images'));
      for (const item of listed.items) {
        void getDownloadURL(item).then(
          (url) => this.images.update((images) => [...images, { name: item.name, url }]),
          (error) => console.error('ImageListPage getDownloadURL failed', error),
        );
      }
    } catch (error) {
      console.error('ImageListPage getAllImages() failed', error);
    }
  }

  choose(image: IImageData): void {
    void this.modal.dismiss(image, undefined, 'imageModal').catch(() => undefined);
  }

  close(): void {
    void this.modal.dismiss(undefined, undefined, 'imageModal').catch(() => undefined);
  }
}
