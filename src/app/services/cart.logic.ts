import { ShoppingCart } from '../classes/shopping-cart';

/** Carts expire this many hours after their first product, unless a payment is under way. */
export const cartLifetimeHours = 23;

export interface CartAmounts {
  total: number;
  subTotal: number;
  vat: number;
}

/** The cart's amounts, VAT included in the prices; nothing rounded. */
export function cartAmounts(lines: readonly ShoppingCart[]): CartAmounts {
  const total = lines.reduce((sum, line) => sum + line.quantity * line.price, 0);
  const subTotal = total / (115 / 100);
  return { total, subTotal, vat: (subTotal * 15) / 100 };
}

/** Whether a cart created at `createdMs` has expired at `nowMs`. */
export function cartExpired(createdMs: number, status: string, nowMs: number): boolean {
  const ageHours = (nowMs - createdMs) / 3_600_000;
  return status !== 'paymentProcessing' && !(ageHours < cartLifetimeHours);
}

/** The unit price this buyer pays: agents the catalogue price, everyone else twice it. */
export function linePrice(catalogPrice: number, agentType: string | undefined): number {
  return agentType === 'agent' ? catalogPrice : catalogPrice * 2;
}

/** Milliseconds of a stored time: a backend Timestamp, {seconds, nanoseconds}, a Date or text. */
export function timeMs(time: unknown): number {
  if (time instanceof Date) return time.getTime();
  if (typeof time === 'string') return Date.parse(time);
  const t = time as { seconds?: number; nanoseconds?: number; toMillis?: () => number } | null;
  if (t && typeof t.toMillis === 'function') return t.toMillis();
  if (t && typeof t.seconds === 'number') return t.seconds * 1000 + (t.nanoseconds ?? 0) / 1e6;
  return NaN;
}
