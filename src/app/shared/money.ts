const twoDecimals = new Intl.NumberFormat('en-US', {
  minimumFractionDigits: 2,
  maximumFractionDigits: 2,
});

/** "R1,250.00"; with `space`, "R 1,250.00" (the cart's totals). */
export function formatRand(amount: number, space = false): string {
  return `R${space ? ' ' : ''}${twoDecimals.format(amount)}`;
}

/** The flat delivery fee, in rand, for either kind of delivery. */
export const deliveryFee = 90;
