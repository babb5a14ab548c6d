/** The amount typed for a stock addition: a whole number (may be negative), else null. */
export function parseAmount(text: unknown): number | null {
  const trimmed = String(text ?? '').trim();
  return /^[-+]?\d+$/.test(trimmed) ? parseInt(trimmed, 10) : null;
}
