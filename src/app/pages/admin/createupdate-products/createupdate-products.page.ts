import { Component, Input, OnDestroy, inject, signal } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { addDoc, collection, doc, updateDoc } from 'firebase/firestore';
import { getDownloadURL, ref, uploadBytes } from 'firebase/storage';
import {
  IonButton,
  IonButtons,
  IonCheckbox,
  IonContent,
  IonHeader,
  IonIcon,
  IonInput,
  IonItem,
  IonLabel,
  IonList,
  IonSelect,
  IonSelectOption,
  IonTitle,
  IonToolbar,
  ModalController,
} from '@ionic/angular';

import { Products } from '../../../classes/products';
import { ToastData } from '../../../classes/toast-data';
import { Backend } from '../../../services/backend';
import { ProductService } from '../../../services/product.service';
import { SpinnerService } from '../../../services/spinner.service';
import { ToastService } from '../../../services/toast.service';
import { IImageData, ImageListPage } from '../image-list/image-list.page';

/** Creates a catalogue product or edits one, with its image uploaded or chosen from before. */
@Component({
  selector: 'page-createupdate-products',
  templateUrl: './createupdate-products.page.html',
  styles: [
    `
      .previews {
        text-align: center;
      }
      .previews img {
        width: 75px;
        display: block;
        margin: 8px auto;
      }
    `,
  ],
  imports: [
    FormsModule,
    IonHeader,
    IonToolbar,
    IonTitle,
    IonButtons,
    IonButton,
    IonIcon,
    IonContent,
    IonList,
    IonItem,
    IonLabel,
    IonInput,
    IonCheckbox,
    IonSelect,
    IonSelectOption,
  ],
})
export class CreateupdateProductsPage implements OnDestroy {
  private readonly backend = inject(Backend);
  private readonly modals = inject(ModalController);
  private readonly catalogue = inject(ProductService);
  private readonly spinner = inject(SpinnerService);
  private readonly toast = inject(ToastService);

  @Input() product!: Products;
  readonly file = signal<File | null>(null);
  readonly preview = signal('');
  readonly pastImage = signal<IImageData | null>(null);

  get isNew(): boolean {
    return !this.product.productID;
  }

  ngOnDestroy(): void {
    if (this.preview()) URL.revokeObjectURL(this.preview());
  }

  selectImage(event: Event): void {
    const chosen = (event.target as HTMLInputElement).files?.[0];
    if (!chosen) return;
    if (this.preview()) URL.revokeObjectURL(this.preview());
    this.file.set(chosen);
    this.preview.set(URL.createObjectURL(chosen));
    this.pastImage.set(null);
    this.product.imageSrc = '';
  }

  async viewPastImageModal(): Promise<void> {
    const dialog = await this.modals.create({ component: ImageListPage, id: 'imageModal' });
    await dialog.present();
    const { data } = await dialog.onDidDismiss<IImageData>();
    if (!data) return;
    this.pastImage.set(data);
    this.file.set(null);
    this.preview.set('');
    this.product.imageSrc = '';
  }

  /** Uploads the file to images/<its name> and answers its download URL. */
  async uploadImage(file: File): Promise<string> {
    const target = ref(this.backend.storage, `images/${file.name}`);
    await uploadBytes(target, new Uint8Array(await file.arrayBuffer()));
    return getDownloadURL(target);
  }

  async updateProduct(): Promise<void> {
    await this.spinner.showSpinner('CreateupdateProductsPage update');
    let saved = false;
    try {
      const file = this.file();
      if (file) this.product.imageSrc = await this.uploadImage(file);
      else if (this.pastImage()) this.product.imageSrc = this.pastImage()!.url;
      saved = await this.catalogue.updateProduct(this.product);
    } catch (error) {
      console.error('CreateupdateProductsPage uploading the image failed', error);
    }
    if (!saved) {
      this.spinner.dismissSpinner('CreateupdateProductsPage update');
      await this.toast.presentToast(
        new ToastData(
          'The product failed to update, please contact your system administrator',
          'danger',
          3000,
        ),
      );
      return;
    }
    await this.catalogue.getAllProducts();
    await this.closeModal();
    this.spinner.dismissSpinner('CreateupdateProductsPage update');
    await this.toast.presentToast(
      new ToastData('The product has been updated successfully', 'success', 2000),
    );
  }

  async createProduct(): Promise<void> {
    const file = this.file();
    const past = this.pastImage();
    if (!file && !past) return;
    await this.spinner.showSpinner('CreateupdateProductsPage create');
    try {
      const imageSrc = file ? await this.uploadImage(file) : past!.url;
      const p = this.product;
      const created = await addDoc(collection(this.backend.db, 'allProducts'), {
        brandName: p.brandName,
        imageSrc,
        price: p.price ?? null,
        productName: p.productName,
        stockQuantity: p.stockQuantity,
        size: p.size,
        isCommissionable: p.isCommissionable,
        productType: p.productType,
        isActive: true,
        productID: '',
      });
      await updateDoc(doc(this.backend.db, 'allProducts', created.id), { productID: created.id });
    } catch (error) {
      console.error('CreateupdateProductsPage createProduct() failed', error);
      this.spinner.dismissSpinner('CreateupdateProductsPage create');
      await this.toast.presentToast(
        new ToastData('The product could not be created. Please try again.', 'danger', 3000),
      );
      return;
    }
    await this.catalogue.getAllProducts();
    this.spinner.dismissSpinner('CreateupdateProductsPage create');
    await this.closeModal();
  }

  async closeModal(): Promise<void> {
    await this.modals.dismiss().catch(() => undefined);
  }
}
