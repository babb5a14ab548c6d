import { Component, OnInit, inject, signal } from '@angular/core';
import { Router } from '@angular/router';
import { collection, getDocs } from 'firebase/firestore';
import {
  IonAccordion,
  IonAccordionGroup,
  IonBackButton,
  IonButtons,
  IonContent,
  IonHeader,
  IonItem,
  IonLabel,
  IonList,
  IonListHeader,
  IonTitle,
  IonToolbar,
} from '@ionic/angular';

import { Backend } from '../../../services/backend';
import { SpinnerService } from '../../../services/spinner.service';

export const monthNames = [
  'January',
  'February',
  'March',
  'April',
  'May',
  'June',
  'July',
  'August',
  'September',
  'October',
  'November',
  'December',
];

/** A year that has commissions, and its months (January = 0). */
export interface CommissionYear {
  year: number;
  months: number[];
}

/** The years and months for which commissions exist. */
@Component({
  selector: 'page-commissions',
  template: `
    <ion-header>
      <ion-toolbar>
        <ion-buttons slot="start"
          ><ion-back-button defaultHref="Admin"></ion-back-button
        ></ion-buttons>
        <ion-title>Commissions</ion-title>
      </ion-toolbar>
    </ion-header>
    <ion-content>
      @if (years().length > 0) {
        <ion-list>
          <ion-list-header>Years</ion-list-header>
          <ion-accordion-group>
            @for (year of years(); track year.year) {
              <ion-accordion [value]="'' + year.year" [class]="'year-' + year.year">
                <ion-item slot="header"
                  ><ion-label>{{ year.year }}</ion-label></ion-item
                >
                <div slot="content">
                  @for (month of year.months; track month) {
                    <ion-item button [class]="'month-' + month" (click)="open(year.year, month)">
                      <ion-label>{{ monthNames[month] }}</ion-label>
                    </ion-item>
                  }
                </div>
              </ion-accordion>
            }
          </ion-accordion-group>
        </ion-list>
      } @else if (loaded()) {
        <p class="ion-padding none">No Commissions Yet</p>
      }
    </ion-content>
  `,
  imports: [
    IonHeader,
    IonToolbar,
    IonButtons,
    IonBackButton,
    IonTitle,
    IonContent,
    IonList,
    IonListHeader,
    IonAccordionGroup,
    IonAccordion,
    IonItem,
    IonLabel,
  ],
})
export class CommissionsPage implements OnInit {
  private readonly backend = inject(Backend);
  private readonly spinner = inject(SpinnerService);
  private readonly router = inject(Router);
  readonly monthNames = monthNames;
  readonly years = signal<CommissionYear[]>([]);
  readonly loaded = signal(false);

  async ngOnInit(): Promise<void> {
    await this.spinner.showSpinner('CommissionsPage');
    try {
      const found = await getDocs(collection(this.backend.db, 'commissionYear'));
      this.years.set(
        found.docs.map((d) => ({ year: d.data()['year'], months: d.data()['months'] ?? [] })),
      );
    } catch (error) {
      console.error('CommissionsPage could not read the years', error);
    } finally {
      this.loaded.set(true);
      this.spinner.dismissSpinner('CommissionsPage');
    }
  }

  open(year: number, month: number): void {
    void this.router.navigateByUrl(`/Admin/Commissions/commission-year/${year}/${month}`);
  }
}
