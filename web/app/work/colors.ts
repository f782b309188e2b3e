export const MEMBER_PALETTE = ['#3fb97f', '#38bdf8', '#c084fc', '#f59e42', '#5ed0b0', '#f4655b', '#e2c04f', '#6ea8fe'] as const;
export const PROJECT_PALETTE = ['#5ed0b0', '#38bdf8', '#c084fc', '#f59e42', '#f4655b'] as const;
export const AGENT_COLOR = '#a78bfa';
const FALLBACK_COLOR = '#8b95a3';

/** A stable palette colour for an id: 32-bit FNV-1a over its UTF-16 code units. */
export function colorForId(id: string, palette: readonly string[] = MEMBER_PALETTE): string {
  if (palette.length === 0) return FALLBACK_COLOR;
  let hash = 2166136261;
  for (let i = 0; i < id.length; i++) {
    hash ^= id.charCodeAt(i);
    hash = Math.imul(hash, 16777619);
  }
  return palette[Math.abs(hash | 0) % palette.length];
}

/** Whole minutes from an ISO time to `now`, rounded down and never below 0. */
export function minutesSince(iso: string, now: number = Date.now()): number {
  const then = Date.parse(iso);
  if (Number.isNaN(then)) return 0;
  return Math.max(0, Math.floor((now - then) / 60_000));
}
