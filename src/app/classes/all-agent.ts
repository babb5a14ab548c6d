import type {
  DocumentData,
  FirestoreDataConverter,
  QueryDocumentSnapshot,
  Timestamp,
} from 'firebase/firestore';

/**
 * A time of an agent record: a Date when made in the client, a backend Timestamp when read,
 * and {seconds, nanoseconds} once it has been through the local store.
 */
export type AgentTime = Date | Timestamp | { seconds: number; nanoseconds: number };

/** The record of every person, agent or customer: the document agents/{id}. */
export class AllAgent {
  id = '';
  agentName = '';
  agentSurname = '';
  agentEmail = '';
  agentPhoneNo = '';
  parentId = '';
  grandparentId = '';
  great_grandparentId = '';
  great_great_grandparentId = '';
  suburb = '';
  city = '';
  postalCode = '';
  streetAddress = '';
  province = '';
  refererCode = '';
  referralCode = '';
  isAdmin = false;
  agentType = '';
  created: AgentTime = new Date();
  updated: AgentTime = this.created;
  level1Updated: AgentTime = this.created;
  level2Updated: AgentTime = this.created;
  level3Updated: AgentTime = this.created;
  level4Updated: AgentTime = this.created;
  level1CommissionUpdated: AgentTime = this.created;
  level2CommissionUpdated: AgentTime = this.created;
  level3CommissionUpdated: AgentTime = this.created;
  level4CommissionUpdated: AgentTime = this.created;
  level1 = 0;
  level2 = 0;
  level3 = 0;
  level4 = 0;
  target = 'NULL';
}

/** The 33 fields of the record, in declared order. */
export const allAgentFields = Object.keys(new AllAgent()) as (keyof AllAgent)[];

/**
 * To the stored document: all 33 fields under their own names. From it: every field copied
 * from the stored field of the same name; a field the document lacks stays absent.
 */
export const AllAgentConverter: FirestoreDataConverter<AllAgent> = {
  toFirestore(agent: AllAgent): DocumentData {
    const data: DocumentData = {};
    for (const field of allAgentFields) data[field] = agent[field];
    return data;
  },
  fromFirestore(snapshot: QueryDocumentSnapshot): AllAgent {
    return agentFromData(snapshot.data());
  },
};

/** A record from stored data, keeping absent fields absent. */
export function agentFromData(data: DocumentData): AllAgent {
  const agent = new AllAgent();
  const fields = agent as unknown as Record<string, unknown>;
  for (const field of allAgentFields) {
    if (field in data) fields[field] = data[field];
    else delete fields[field];
  }
  return agent;
}
