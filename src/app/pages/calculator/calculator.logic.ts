/** Monthly earnings of a network: 15 %, 10 % and 5 % of the three levels' purchases. */
export function calculateEarnings(
  direct: number,
  perDirect: number,
  perSecond: number,
  productsPerAgent: number,
  productCost = 120,
): number {
  const purchases = productsPerAgent * productCost;
  let earnings = 0;
  if (direct !== 0) earnings += (direct * purchases * 15) / 100;
  if (perDirect !== 0) earnings += (direct * perDirect * purchases * 10) / 100;
  if (perSecond !== 0) earnings += (direct * perDirect * perSecond * purchases * 5) / 100;
  return earnings;
}
