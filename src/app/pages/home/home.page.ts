import { Component, OnInit, inject, signal } from '@angular/core';
import { Router } from '@angular/router';
import { doc, getDoc } from 'firebase/firestore';
import {
  IonBadge,
  IonButton,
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

import { AlertInfo } from '../../classes/alert-info';
import { AllAgent, AllAgentConverter } from '../../classes/all-agent';
import {
  AgentLevelInfo,
  Commission,
  commissionConverter,
  monthlyId,
} from '../../classes/commission';
import { ToastData } from '../../classes/toast-data';
import { AgentService } from '../../services/agent.service';
import { AlertService } from '../../services/alert.service';
import { AuthenticationService } from '../../services/authentication.service';
import { Backend } from '../../services/backend';
import { CartOpener } from '../../services/cart-opener.service';
import { CartService } from '../../services/cart.service';
import { SpinnerService } from '../../services/spinner.service';
import { StorageService } from '../../services/storage.service';
import { ToastService } from '../../services/toast.service';
import { AgentType, StorageKey, reloadKey } from '../../shared/enums';
import { formatRand } from '../../shared/money';
import { settings } from '../../shared/settings';
import { agentCount, refreshDue, shouldMark } from './home.logic';

type Level = 1 | 2 | 3 | 4;

/** The agent's home: referral code, this month's commission and the downline counts. */
@Component({
  selector: 'page-home',
  templateUrl: './home.page.html',
  styleUrls: ['./home.page.scss'],
  imports: [
    IonHeader,
    IonToolbar,
    IonButtons,
    IonMenuButton,
    IonTitle,
    IonButton,
    IonIcon,
    IonBadge,
    IonContent,
    IonCard,
    IonCardHeader,
    IonCardTitle,
    IonCardContent,
  ],
})
export class HomePage implements OnInit {
  private readonly backend = inject(Backend);
  private readonly router = inject(Router);
  private readonly storage = inject(StorageService);
  private readonly spinner = inject(SpinnerService);
  private readonly toast = inject(ToastService);
  private readonly alerts = inject(AlertService);
  private readonly agents = inject(AgentService);
  private readonly authentication = inject(AuthenticationService);
  private readonly opener = inject(CartOpener);
  readonly cart = inject(CartService);
  readonly formatRand = formatRand;
  readonly agentCount = agentCount;

  readonly agent = signal<AllAgent | null>(null);
  readonly commission = signal<Commission | null>(null);
  readonly ready = signal(false);
  /** The reload marks of levels 1 to 4 (index 0 unused). */
  private readonly marks = [0, 1, 2, 3, 4].map(() => new AgentLevelInfo());

  constructor() {
    this.cart.initialize();
    void this.cart.getShoppingCartProductsFromDB();
  }

  async ngOnInit(): Promise<void> {
    if ((await this.storage.get<boolean>(reloadKey)) === true) {
      await this.storage.remove(reloadKey);
      window.location.reload();
      return;
    }
    const held = await this.authentication.getCurrentUser();
    this.agent.set(held);
    if (!held) {
      this.spinner.dismissSpinner('HomePage');
      return;
    }
    if (held.agentType !== AgentType.agent) {
      await this.router.navigateByUrl('/Shop');
      return;
    }
    await this.spinner.showSpinner('HomePage');
    void this.getCurrentAgent(false, held);
    await this.getMonthlyCommission(false);
    this.ready.set(true);
    this.spinner.dismissSpinner('HomePage');
  }

  /** The scheduled refresh (at most hourly) or, forced, the refresh button's. */
  async getCurrentAgent(force: boolean, held: AllAgent): Promise<void> {
    const last = await this.storage.get<string>(StorageKey.lastAgentUpdateCheckTime);
    if (!force && !refreshDue(last, Date.now())) return;
    const fresh = await this.getCurrentAgentFromDB(held, force);
    if (!fresh) return;
    await this.checkAgentLevels(fresh, held);
    this.agent.set(fresh);
    if (!force) await this.storage.set(StorageKey.lastAgentUpdateCheckTime, new Date());
    await this.authentication.setCurrentUser(fresh);
  }

  async getCurrentAgentFromDB(held: AllAgent, forced: boolean): Promise<AllAgent | undefined> {
    await this.getMonthlyCommission(forced);
    try {
      const stored = await getDoc(
        doc(this.backend.db, 'agents', held.id).withConverter(AllAgentConverter),
      );
      return stored.exists() ? stored.data() : undefined;
    } catch (error) {
      console.error('HomePage getCurrentAgentFromDB() failed', error);
      return undefined;
    }
  }

  /** Marks the levels whose cached lists must be read again at their next opening. */
  async checkAgentLevels(fresh: AllAgent, held: AllAgent = this.agent()!): Promise<void> {
    for (const level of [1, 2, 3, 4] as Level[]) {
      const stored = (await this.agents.getAgentLevelInfo(level, held.id)) !== null;
      if (shouldMark(stored, this.marks[level].used, held, fresh, level)) {
        this.marks[level] = Object.assign(new AgentLevelInfo(), {
          key: level,
          refreshLevel: true,
          used: false,
        });
        await this.agents.setAgentLevelInfo(this.marks[level], held.id);
      }
    }
  }

  async viewDownLine(level: Level): Promise<void> {
    const held = this.agent();
    if (!held || !(Number(held[`level${level}`]) > 0)) {
      await this.toast.presentToast(
        new ToastData('You do not have enough agents to perform this function', 'warning', 2000),
      );
      return;
    }
    const mark = this.marks[level];
    mark.used = true;
    mark.key = level;
    await this.agents.setAgentLevelInfo(mark, held.id);
    await this.router.navigateByUrl(`/agent-list/${level}/${mark.refreshLevel}/${held.id}`);
  }

  /** This month's commission of the held agent (local month, January = 0). */
  async getMonthlyCommission(force: boolean): Promise<void> {
    const held = this.agent();
    if (!held) return;
    try {
      const ref = doc(this.backend.db, 'monthlyCommission', monthlyId(held.id, new Date()));
      const stored = await getDoc(ref.withConverter(commissionConverter));
      this.commission.set(stored.exists() ? stored.data() : null);
    } catch (error) {
      if ((error as { code?: string }).code === 'permission-denied') this.commission.set(null);
      else
        console.error(`failed to access monthly commission (forced: ${force}), error is: `, error);
    }
  }

  async refreshCurrentAgent(): Promise<void> {
    const held = this.agent();
    if (!held) return;
    await this.spinner.showSpinner('HomePage refresh');
    try {
      const fresh = await this.getCurrentAgentFromDB(held, true);
      if (fresh) {
        await this.checkAgentLevels(fresh, held);
        this.agent.set(fresh);
        await this.authentication.setCurrentUser(fresh);
      }
    } finally {
      this.spinner.dismissSpinner('HomePage refresh');
    }
  }

  viewCart(): Promise<void> {
    return this.opener.viewCart();
  }

  displayCommissionInfo(): void {
    const message = [
      'Your commission will be sent out to your account at the end of every month. Be sure to email your account details to',
      settings.contactEmail,
      'so that we can send you your commission. Please note, to get your commission you need to order a minimum of 3 perfumes per month.',
    ].join(' ');
    void this.alerts.presentOkAlert(new AlertInfo({ header: 'Did you know?', message }));
  }
}
