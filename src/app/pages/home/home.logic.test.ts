import { AllAgent } from '../../classes/all-agent';
import { monthlyId } from '../../classes/commission';
import { calculateEarnings } from '../calculator/calculator.logic';
import { agentCount, refreshDue, shouldMark } from './home.logic';

const record = (fields: Partial<AllAgent>) => Object.assign(new AllAgent(), fields);

describe('dashboard rules', () => {
  const now = Date.parse('2026-12-15T12:00:00.000Z');
  it.each([
    [null, true],
    ['2026-12-15T11:00:00.000Z', false],
    ['2026-12-15T10:59:59.999Z', true],
    ['2026-12-15T11:30:00.000Z', false],
  ])('last check %s: refresh %s', (last, due) => {
    expect(refreshDue(last, now)).toBe(due);
  });

  it('counts agents', () => {
    expect([0, 1, 2].map(agentCount)).toEqual(['0 Agents', '1 Agent', '2 Agents']);
  });

  it('marks a level when no mark is stored, or when an opened level changed', () => {
    const t = { seconds: 100, nanoseconds: 0 };
    const held = record({ level1: 2, level1CommissionUpdated: t });
    const same = record({ level1: 2, level1CommissionUpdated: new Date(100_000) });
    const more = record({ level1: 3, level1CommissionUpdated: t });
    const later = record({ level1: 2, level1CommissionUpdated: { seconds: 101, nanoseconds: 0 } });
    const cases: [boolean, boolean, AllAgent, boolean][] = [
      [false, false, same, true],
      [true, false, more, false],
      [true, true, same, false],
      [true, true, more, true],
      [true, true, later, true],
    ];
    for (const [stored, used, fresh, marked] of cases) {
      expect(shouldMark(stored, used, held, fresh, 1)).toBe(marked);
    }
  });

  it('names monthly documents by month from 0', () => {
    expect(monthlyId('a1', new Date(2027, 0, 15))).toBe('a1_0_2027');
    expect(monthlyId('a1', new Date(2026, 11, 1))).toBe('a1_11_2026');
  });
});

describe('roadmap calculator', () => {
  it.each([
    [0, 0, 0, 0, 0],
    [1, 0, 0, 1, 18],
    [3, 2, 1, 3, 486],
    [2, 3, 0, 4, 432],
    [0, 5, 5, 10, 0],
    [10, 5, 5, 10, 22800],
  ])('%d direct, %d and %d below, %d products: R%d', (d, s, t, p, earnings) => {
    expect(calculateEarnings(d, s, t, p)).toBe(earnings);
  });
});
