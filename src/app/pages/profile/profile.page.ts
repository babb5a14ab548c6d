import { Component, OnInit, computed, inject, signal } from '@angular/core';
import { Router } from '@angular/router';
import { httpsCallable } from 'firebase/functions';
import {
  IonAccordion,
  IonAccordionGroup,
  IonBadge,
  IonButton,
  IonButtons,
  IonCard,
  IonCardContent,
  IonContent,
  IonHeader,
  IonIcon,
  IonItem,
  IonLabel,
  IonList,
  IonListHeader,
  IonMenuButton,
  IonRadio,
  IonRadioGroup,
  IonTitle,
  IonToolbar,
  ModalController,
} from '@ionic/angular';

import { AlertInfo } from '../../classes/alert-info';
import { AllAgent } from '../../classes/all-agent';
import { AlertService } from '../../services/alert.service';
import { AuthenticationService } from '../../services/authentication.service';
import { CartOpener } from '../../services/cart-opener.service';
import { CartService } from '../../services/cart.service';
import { Backend } from '../../services/backend';
import { SharingService } from '../../services/sharing.service';
import { SpinnerService } from '../../services/spinner.service';
import { StorageService } from '../../services/storage.service';
import { ThemeService } from '../../services/theme.service';
import { AgentType, reloadKey } from '../../shared/enums';
import { CustomerConversionPage } from '../customer-conversion/customer-conversion.page';
import {
  capitalised,
  conversionErrorMessage,
  conversionPayload,
  initials,
  profileShareMessage,
  themeChoices,
} from './profile.logic';

interface ConversionAnswer {
  conversionSuccess?: boolean;
  error?: unknown;
  errorCode?: string;
  convertedAgent?: AllAgent;
}

@Component({
  selector: 'page-profile',
  templateUrl: './profile.page.html',
  styleUrls: ['./profile.page.scss'],
  imports: [
    IonHeader,
    IonToolbar,
    IonButtons,
    IonMenuButton,
    IonTitle,
    IonButton,
    IonIcon,
    IonContent,
    IonCard,
    IonCardContent,
    IonList,
    IonListHeader,
    IonItem,
    IonLabel,
    IonAccordionGroup,
    IonAccordion,
    IonBadge,
    IonRadioGroup,
    IonRadio,
  ],
})
export class ProfilePage implements OnInit {
  private readonly authentication = inject(AuthenticationService);
  private readonly themes = inject(ThemeService);
  private readonly sharing = inject(SharingService);
  private readonly alerts = inject(AlertService);
  private readonly spinner = inject(SpinnerService);
  private readonly storage = inject(StorageService);
  private readonly modals = inject(ModalController);
  private readonly backend = inject(Backend);
  private readonly router = inject(Router);
  private readonly opener = inject(CartOpener);
  readonly cart = inject(CartService);

  readonly themeChoices = themeChoices;
  readonly initials = initials;
  readonly capitalised = capitalised;
  readonly agent = signal<AllAgent | null>(null);
  readonly currentTheme = signal('');
  readonly isAgent = computed(() => this.agent()?.agentType === AgentType.agent);

  async ngOnInit(): Promise<void> {
    this.agent.set(await this.authentication.getCurrentUser());
    this.currentTheme.set(await this.themes.getCurrentThemeAsString());
  }

  async chooseTheme(name: string): Promise<void> {
    const setters: Record<string, () => Promise<void>> = {
      light: this.themes.setLightTheme,
      dark: this.themes.setDarkTheme,
      lightBlue: this.themes.setLightBlueTheme,
      darkBlue: this.themes.setDarkBlueTheme,
      darkBlueBlack: this.themes.setDarkBlueBlackTheme,
    };
    const known = name in setters;
    this.currentTheme.set(known ? name : 'darkBlueBlack');
    await (known ? setters[name] : this.themes.setDarkBlueBlackTheme)();
  }

  viewCart(): Promise<void> {
    return this.opener.viewCart();
  }

  shareReferral(): void {
    const agent = this.agent();
    if (!agent) return;
    this.sharing.shareMessage(profileShareMessage(agent.referralCode)).then(
      () => console.log('referral link shared'),
      (error) => console.log('sharing the referral link failed:', error),
    );
  }

  logout(): Promise<void> {
    return this.authentication.logout();
  }

  async convertToAgent(): Promise<void> {
    const dialog = await this.modals.create({ component: CustomerConversionPage });
    await dialog.present();
    const { data: code } = await dialog.onWillDismiss<string>();
    const agent = this.agent();
    if (!code || !agent) return;
    agent.refererCode = code;
    await this.spinner.showSpinner('ProfilePage');
    let answer: ConversionAnswer;
    try {
      const convert = httpsCallable<unknown, ConversionAnswer>(
        this.backend.functions,
        'convertToAgent-convertToAgent',
      );
      answer = (await convert(conversionPayload(agent, code))).data;
    } catch (error) {
      console.error('convertToAgent failed', error);
      this.spinner.dismissSpinner('ProfilePage');
      await this.alerts.presentOkAlert(
        new AlertInfo({ header: 'Error', message: conversionErrorMessage('UnknownServerError')! }),
      );
      return;
    }
    this.spinner.dismissSpinner('ProfilePage');
    if (answer.conversionSuccess === true && answer.error === null && answer.convertedAgent) {
      this.authentication.loginSubject.next(answer.convertedAgent);
      await this.authentication.setCurrentUser(answer.convertedAgent);
      await this.storage.set(reloadKey, true);
      await this.router.navigateByUrl('/agent-tabs/Home');
    }
    const message = conversionErrorMessage(answer.errorCode);
    if (message) await this.alerts.presentOkAlert(new AlertInfo({ header: 'Error', message }));
  }
}
