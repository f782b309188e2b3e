/**
 * A fresh identifier: the platform's random UUID, or where the platform has
 * none (an old web view, a page outside a secure context) "acct-", the time
 * in milliseconds in base 36, "-" and eight random base-36 digits.
 */
export function randomId(): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  return fallbackId(Date.now(), Math.random);
}

export function fallbackId(now: number, random: () => number): string {
  let digits = '';
  for (let i = 0; i < 8; i += 1) digits += Math.floor(random() * 36).toString(36);
  return `acct-${now.toString(36)}-${digits}`;
}
