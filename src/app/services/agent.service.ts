import { Injectable, inject } from '@angular/core';
import { collection, getDocs, query, where } from 'firebase/firestore';

import { AllAgent } from '../classes/all-agent';
import { AgentLevelInfo } from '../classes/commission';
import { StorageKey } from '../shared/enums';
import { Backend } from './backend';
import { StorageService } from './storage.service';

/** One entry of a downline list: the agent and what its purchases earned the list's owner. */
export class AgentList {
  agent: AllAgent = new AllAgent();
  commission = 0;
}

/** Reads of the agent network, and the downline lists and level marks cached on the device. */
@Injectable({ providedIn: 'root' })
export class AgentService {
  private readonly backend = inject(Backend);
  private readonly storage = inject(StorageService);

  setAgentChildren(listKey: StorageKey, ownerId: string, list: AgentList[]): Promise<void> {
    return this.storage.set(listKey + ownerId, list);
  }

  getAgentChildren(listKey: StorageKey, ownerId: string): Promise<AgentList[] | null> {
    return this.storage.get<AgentList[]>(listKey + ownerId);
  }

  setAgentLevelInfo(info: AgentLevelInfo, agentId: string): Promise<void> {
    return this.storage.set(this.getStorageKey(info.key, agentId), info);
  }

  getAgentLevelInfo(level: number, agentId: string): Promise<AgentLevelInfo | null> {
    return this.storage.get<AgentLevelInfo>(this.getStorageKey(level, agentId));
  }

  /** agentLevelInfo + agent id + level digit, for levels 1 to 4. */
  getStorageKey(level: number, agentId: string): string {
    if (level < 1 || level > 4) throw new Error(`no level ${level}`);
    return `${StorageKey.agentLevelInfo}${agentId}${level}`;
  }

  /** Whether some agent has `code` as their referral code; a failed query answers false. */
  async searchAgentByreferralCode(code: string): Promise<boolean> {
    try {
      const agents = collection(this.backend.db, 'agents');
      return !(await getDocs(query(agents, where('referralCode', '==', code)))).empty;
    } catch (error) {
      console.error('AgentService searchAgentByreferralCode() failed', error);
      return false;
    }
  }
}
