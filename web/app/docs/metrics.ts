import { logger } from '../log/logger';

// Timings of opening documents: a start and an end per name and key, logged
// at info level as "docs.metric" and marked on the performance timeline.

export const DOCS_METRICS = {
  openFirstPaint: 'docs.open.first_paint',
  openInteractive: 'docs.open.interactive',
  githubCalls: 'docs.open.github_calls',
} as const;

const log = logger.child({ component: 'docs-metrics' });
const starts = new Map<string, number>();

const now = () => (typeof performance !== 'undefined' ? performance.now() : Date.now());

function mark(name: string): void {
  if (typeof performance === 'undefined' || typeof performance.mark !== 'function') return;
  try {
    performance.mark(name);
  } catch {
    // marks are a help for the profiler only
  }
}

export function startMetric(name: string, key = 'default'): void {
  starts.set(`${name}\u0000${key}`, now());
  mark(`${name}:${key}:start`);
}

/** The duration since the matching start, or undefined (and nothing logged) without one. */
export function endMetric(name: string, key = 'default', attrs?: Record<string, unknown>): number | undefined {
  const id = `${name}\u0000${key}`;
  const start = starts.get(id);
  if (start === undefined) return undefined;
  starts.delete(id);
  mark(`${name}:${key}:end`);
  const durationMs = now() - start;
  log.info('docs.metric', { name, durationMs, key, ...(attrs ? { attrs } : {}) });
  return durationMs;
}

export function countMetric(name: string, attrs?: Record<string, unknown>): void {
  log.info('docs.metric', { name, count: 1, ...(attrs ? { attrs } : {}) });
}
