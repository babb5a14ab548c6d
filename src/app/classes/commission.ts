import type {
  DocumentData,
  FirestoreDataConverter,
  QueryDocumentSnapshot,
} from 'firebase/firestore';

/** One agent's commission for one month: monthlyCommission/{receiverId}_{month}_{year}. */
export class Commission {
  receiverId = '';
  totalCommission = 0;
  month = 0;
  year = 0;
  isPaid = false;
  agentName = '';
  agentSurname = '';
  /** Products the earner ordered that month; not stored, filled in by the administration. */
  monthlyOrderCount = 0;
}

export const commissionConverter: FirestoreDataConverter<Commission> = {
  toFirestore(c: Commission): DocumentData {
    const { monthlyOrderCount, ...stored } = c;
    void monthlyOrderCount;
    return stored;
  },
  fromFirestore(snapshot: QueryDocumentSnapshot): Commission {
    const data = snapshot.data();
    return Object.assign(new Commission(), {
      receiverId: data['receiverId'],
      totalCommission: data['totalCommission'],
      month: data['month'],
      year: data['year'],
      isPaid: data['isPaid'],
      agentName: data['agentName'],
      agentSurname: data['agentSurname'],
      monthlyOrderCount: 0,
    });
  },
};

/** The reload mark of one downline level. */
export class AgentLevelInfo {
  refreshLevel = false;
  key = 0;
  used = false;
}

/** The id of a monthly document of `agentId` for the local month of `date` (January = 0). */
export function monthlyId(agentId: string, date: Date): string {
  return `${agentId}_${date.getMonth()}_${date.getFullYear()}`;
}
