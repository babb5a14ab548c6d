import { Component, OnInit, inject, signal } from '@angular/core';
import { ActivatedRoute } from '@angular/router';
import { collection, doc, getDoc, getDocs, query, where } from 'firebase/firestore';
import {
  IonBackButton,
  IonButtons,
  IonCard,
  IonCardContent,
  IonContent,
  IonHeader,
  IonTitle,
  IonToolbar,
} from '@ionic/angular';

import { AllAgentConverter, agentFromData } from '../../classes/all-agent';
import { monthlyId } from '../../classes/commission';
import { AgentList, AgentService } from '../../services/agent.service';
import { Backend } from '../../services/backend';
import { ParamKey, StorageKey } from '../../shared/enums';
import { formatRand } from '../../shared/money';
import { initials } from '../profile/profile.logic';

const levels: Record<number, { field: string; key: StorageKey }> = {
  1: { field: 'parentId', key: StorageKey.agentLevel1List },
  2: { field: 'grandparentId', key: StorageKey.agentLevel2List },
  3: { field: 'great_grandparentId', key: StorageKey.agentLevel3List },
  4: { field: 'great_great_grandparentId', key: StorageKey.agentLevel4List },
};

/** The agents on one level of an agent's downline, with this month's commission from each. */
@Component({
  selector: 'page-agent-list',
  templateUrl: './agent-list.page.html',
  styleUrls: ['./agent-list.page.scss'],
  imports: [
    IonHeader,
    IonToolbar,
    IonButtons,
    IonBackButton,
    IonTitle,
    IonContent,
    IonCard,
    IonCardContent,
  ],
})
export class AgentListPage implements OnInit {
  private readonly route = inject(ActivatedRoute);
  private readonly backend = inject(Backend);
  private readonly agents = inject(AgentService);
  readonly formatRand = formatRand;
  readonly initials = initials;

  readonly agentList = signal<AgentList[]>([]);

  async ngOnInit(): Promise<void> {
    const params = this.route.snapshot.paramMap;
    const level = parseInt(params.get(ParamKey.level) ?? '', 10);
    const refreshList = params.get(ParamKey.refreshList) === 'true';
    await this.getAgentList(level, refreshList, params.get(ParamKey.parentId) ?? '');
  }

  async getAgentList(level: number, refreshList: boolean, ownerId: string): Promise<void> {
    const fields = levels[level];
    if (!fields) return;
    const cached = refreshList ? null : await this.agents.getAgentChildren(fields.key, ownerId);
    if (cached) {
      this.agentList.set(cached);
      return;
    }
    const read = await this.getChildrenFromDB(fields.field, ownerId);
    if (read) await this.agents.setAgentChildren(fields.key, ownerId, read);
  }

  /** The level's agents with their commissions, appended one by one as they are read. */
  private async getChildrenFromDB(field: string, ownerId: string): Promise<AgentList[] | null> {
    this.agentList.set([]);
    let found;
    try {
      found = await getDocs(
        query(collection(this.backend.db, 'agents'), where(field, '==', ownerId)).withConverter(
          AllAgentConverter,
        ),
      );
    } catch (error) {
      console.error('AgentListPage getChildrenFromDB() failed', error);
      return null;
    }
    for (const snapshot of found.docs) {
      const entry = new AgentList();
      // Kept as the local store keeps it, so fresh and cached lists look alike.
      entry.agent = JSON.parse(JSON.stringify(agentFromData(snapshot.data())));
      entry.commission = (await this.getChildCommission(ownerId, snapshot.id)) ?? 0;
      this.agentList.update((list) => [...list, entry]);
    }
    return this.agentList();
  }

  private async getChildCommission(ownerId: string, agentId: string): Promise<number | undefined> {
    try {
      const id = monthlyId(`${ownerId}_${agentId}`, new Date());
      const stored = await getDoc(doc(this.backend.db, 'perAgentMonthlyDoc', id));
      return stored.exists() ? stored.data()['totalCommission'] : undefined;
    } catch (error) {
      if ((error as { code?: string }).code !== 'permission-denied') {
        console.error('AgentListPage getChildCommission() error is: ', error);
      }
      return undefined;
    }
  }
}
