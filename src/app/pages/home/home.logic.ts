import { AgentTime, AllAgent } from '../../classes/all-agent';
import { timeMs } from '../../services/cart.logic';

/** The agent's own record is read again at start-up only when the last read is older. */
export const refreshAfterMs = 3_600_000;

/** Whether the scheduled refresh runs: no time stored, or more than one full hour since. */
export function refreshDue(lastCheckTime: string | null, nowMs: number): boolean {
  if (lastCheckTime === null) return true;
  return (nowMs - Date.parse(lastCheckTime)) / refreshAfterMs > 1;
}

/** "1 Agent", "0 Agents", "2 Agents". */
export function agentCount(count: number): string {
  return `${count} ${count === 1 ? 'Agent' : 'Agents'}`;
}

type Level = 1 | 2 | 3 | 4;

/** Whether level N of the downline changed between two records: its count or its time. */
export function levelChanged(held: AllAgent, fresh: AllAgent, level: Level): boolean {
  const count = (a: AllAgent) => Number(a[`level${level}`]);
  const time = (a: AllAgent) => timeMs(a[`level${level}CommissionUpdated`] as AgentTime);
  return count(held) !== count(fresh) || time(held) !== time(fresh);
}

/**
 * The level check for one level: mark it for reload when no mark is stored, or when it was
 * opened since it was last marked and the level changed.
 */
export function shouldMark(
  markStored: boolean,
  used: boolean,
  held: AllAgent,
  fresh: AllAgent,
  level: Level,
): boolean {
  return !markStored || (used && levelChanged(held, fresh, level));
}
