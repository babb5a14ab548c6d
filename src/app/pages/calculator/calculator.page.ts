import { CUSTOM_ELEMENTS_SCHEMA, Component, computed, signal } from '@angular/core';
import {
  IonBadge,
  IonButtons,
  IonChip,
  IonContent,
  IonHeader,
  IonIcon,
  IonItem,
  IonLabel,
  IonList,
  IonListHeader,
  IonMenuButton,
  IonPopover,
  IonRange,
  IonTitle,
  IonToolbar,
} from '@ionic/angular';
import { register as registerSwiper } from 'swiper/element/bundle';

import { formatRand } from '../../shared/money';
import { calculateEarnings } from './calculator.logic';

registerSwiper();

/** What a network of a given shape would earn in a month, and the rules and first steps. */
@Component({
  selector: 'page-calculator',
  templateUrl: './calculator.page.html',
  styleUrls: ['./calculator.page.scss'],
  imports: [
    IonHeader,
    IonToolbar,
    IonButtons,
    IonMenuButton,
    IonTitle,
    IonContent,
    IonList,
    IonListHeader,
    IonItem,
    IonChip,
    IonLabel,
    IonBadge,
    IonIcon,
    IonRange,
    IonPopover,
  ],
  schemas: [CUSTOM_ELEMENTS_SCHEMA],
})
export class CalculatorPage {
  readonly productCost = 120;
  readonly underYouValue = signal(0);
  readonly under1st = signal(0);
  readonly under2nd = signal(0);
  readonly productQuantity = signal(0);
  readonly earnings = computed(() =>
    calculateEarnings(
      this.underYouValue(),
      this.under1st(),
      this.under2nd(),
      this.productQuantity(),
      this.productCost,
    ),
  );
  readonly formatRand = formatRand;

  readonly sliders = [
    {
      id: 'direct',
      label: 'Direct Agents:',
      value: this.underYouValue,
      max: 10,
      help: 'Amount of Direct Agents you have referred',
    },
    {
      id: 'second',
      label: '2nd Level Agents:',
      value: this.under1st,
      max: 5,
      help: 'Amount of agents each of your direct agents have referred',
    },
    {
      id: 'third',
      label: '3rd Level Agents:',
      value: this.under2nd,
      max: 5,
      help: 'Amount of agents each of your 2nd Level Agents have referred',
    },
    {
      id: 'products',
      label: 'How Many Products Sold Monthly per Agent:',
      value: this.productQuantity,
      max: 10,
      help: '',
    },
  ];

  readonly slides = [
    {
      heading: 'Step 1 To Success:',
      image: 'assets/howto3.jpg',
      text: 'Start selling perfume to your own clients, you are your own boss, you decide the working terms and prices for your products',
    },
    {
      heading: 'Step 2 To Success:',
      image: 'assets/Graph.png',
      text: 'Build your network of agents, the more agents you have the more agents they can recruit themselves, allowing everyone to earn more',
    },
    {
      heading: 'Shop Help:',
      image: 'assets/shopPage.png',
      text: 'The Shop page will be your main companion where you can add products to your cart!',
    },
    {
      heading: 'Cart Help:',
      image: 'assets/cart.png',
      text: 'The Cart page pay for your order from this page. Remember you have to choose a delivery option.',
    },
    {
      heading: 'Delivery Help 1:',
      image: 'assets/pargo.png',
      text: 'On Collection, Pargo map will open where you can select a pickup point.',
    },
    {
      heading: 'Delivery Help 2:',
      image: 'assets/delivery.png',
      text: 'If your default delivery address is incorrect, feel free to choose a new address during checkout.',
    },
  ];

  /** Each change of a slider recomputes the earnings (they are computed from the values). */
  calculateEarnings(slider: { value: { set(v: number): void } }, value: unknown): void {
    slider.value.set(Number(value) || 0);
  }
}
