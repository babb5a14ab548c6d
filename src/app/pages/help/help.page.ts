import { CUSTOM_ELEMENTS_SCHEMA, Component } from '@angular/core';
import {
  IonButtons,
  IonContent,
  IonHeader,
  IonMenuButton,
  IonTitle,
  IonToolbar,
} from '@ionic/angular';
import { register as registerSwiper } from 'swiper/element/bundle';

registerSwiper();

/** How an agent works, in three slides. */
@Component({
  selector: 'page-help',
  templateUrl: './help.page.html',
  styleUrls: ['./help.page.scss'],
  imports: [IonHeader, IonToolbar, IonButtons, IonMenuButton, IonTitle, IonContent],
  schemas: [CUSTOM_ELEMENTS_SCHEMA],
})
export class HelpPage {}
