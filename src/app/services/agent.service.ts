import { Injectable, inject } from '@angular/core';
import { collection, getDocs, query, where } from 'firebase/firestore';

import { Backend } from './backend';

/** Reads of the agent network. */
@Injectable({ providedIn: 'root' })
export class AgentService {
  private readonly backend = inject(Backend);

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
