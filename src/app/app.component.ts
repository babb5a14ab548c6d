import { AfterViewInit, Component, OnInit, computed, inject, signal } from '@angular/core';
import { RouterLink, RouterLinkActive } from '@angular/router';
import {
  IonApp,
  IonButton,
  IonContent,
  IonFooter,
  IonHeader,
  IonIcon,
  IonItem,
  IonLabel,
  IonList,
  IonMenu,
  IonMenuToggle,
  IonNote,
  IonRouterOutlet,
  IonSplitPane,
  IonTitle,
  IonToolbar,
  Platform,
} from '@ionic/angular';

import { environment } from '../environments/environment';
import { AllAgent } from './classes/all-agent';
import {
  MenuEntry,
  initialEntries,
  menuEntriesFor,
  referralShareMessage,
  signedInElsewhere,
  versionLabel,
} from './menu';
import { AuthenticationService } from './services/authentication.service';
import { IncomingLinksService } from './services/incoming-links.service';
import { SharingService } from './services/sharing.service';
import { StorageService } from './services/storage.service';
import { ThemeService } from './services/theme.service';
import { UpdateCheckService } from './services/update-check.service';
import { AgentType } from './shared/enums';

@Component({
  selector: 'app-root',
  templateUrl: './app.component.html',
  styleUrls: ['./app.component.scss'],
  imports: [
    RouterLink,
    RouterLinkActive,
    IonApp,
    IonSplitPane,
    IonMenu,
    IonHeader,
    IonToolbar,
    IonTitle,
    IonContent,
    IonList,
    IonMenuToggle,
    IonItem,
    IonIcon,
    IonLabel,
    IonNote,
    IonButton,
    IonFooter,
    IonRouterOutlet,
  ],
})
export class AppComponent implements OnInit, AfterViewInit {
  private readonly authentication = inject(AuthenticationService);
  private readonly storage = inject(StorageService);
  private readonly themes = inject(ThemeService);
  private readonly sharing = inject(SharingService);
  private readonly links = inject(IncomingLinksService);
  private readonly platform = inject(Platform);
  private readonly updates = inject(UpdateCheckService);

  readonly user = signal<AllAgent | null>(null);
  readonly appPages = signal<readonly MenuEntry[]>(initialEntries);
  readonly prod = signal(false);
  readonly version = computed(() => versionLabel(this.prod(), environment.appMode.platform));
  readonly isAgent = computed(() => this.user()?.agentType === AgentType.agent);

  constructor() {
    this.links.listenForAppUrl();
  }

  async ngOnInit(): Promise<void> {
    this.prod.set(environment.production);
    await this.checkIfLoggedInAnotherDevice();
    await this.storage.init();
    if (!this.storage.isReady) await this.storage.init();
    this.user.set(await this.authentication.getCurrentUser());
    await this.themes.setCurrentTheme();
    this.authentication.loginSubject.subscribe((user) => {
      this.user.set(user);
      this.setupNavMenu(user);
    });
    this.authentication.logoutSubject.subscribe(() => {
      this.user.set(null);
      this.setupNavMenu(null);
    });
    this.setupNavMenu(this.user());
    // The desktop build checks for a newer version once per start.
    void this.updates.run();
  }

  ngAfterViewInit(): void {
    void this.platform.ready().then(() => this.links.subscribeToDeepLinks());
  }

  /** Signs out when the account has since signed in from another kind of platform. */
  async checkIfLoggedInAnotherDevice(): Promise<void> {
    const stored = await this.authentication.getCurrentUser();
    if (signedInElsewhere(stored, environment.appMode.platform)) await this.authentication.logout();
  }

  setupNavMenu(user: AllAgent | null): void {
    this.appPages.set(menuEntriesFor(user, this.appPages()));
  }

  shareCode(referralCode: string): void {
    this.sharing.shareMessage(referralShareMessage(referralCode)).then(
      () => console.log('referral code shared'),
      (error) => console.log('sharing the referral code failed:', error),
    );
  }
}
