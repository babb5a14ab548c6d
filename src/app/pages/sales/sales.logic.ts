/** A product line of a sale: what was sold, how many, at what unit price. */
export interface SaleLine {
  productName: string;
  quantity: number;
  price: number;
}

/** A sale's total: the sum of price × quantity (a missing value counts as 0). */
export function saleTotal(lines: readonly Partial<SaleLine>[]): number {
  return lines.reduce((sum, line) => sum + (line.price ?? 0) * (line.quantity ?? 0), 0);
}

/** Product names in a locale-aware order. */
export function byProductName<T extends { productName: string }>(items: T[]): T[] {
  return [...items].sort((a, b) => a.productName.localeCompare(b.productName));
}
