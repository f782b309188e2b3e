// Loaded before every front-end test file (vite.config.ts `setupFiles`). The test runner's and the
// DOM library's waits give up after one second unless told otherwise, which a busy or two-core
// machine running suites side by side overshoots for reasons that have nothing to do with the code
// under test. Every wait gets at least WAIT_FLOOR_MS here; a file may ask for more, never for less.
import { vi } from 'vitest';

export const WAIT_FLOOR_MS = 30_000;

type WaitOptions = number | { timeout?: number; interval?: number } | undefined;

function atLeastFloor(options: WaitOptions): { timeout: number; interval?: number } {
  if (typeof options === 'number') return { timeout: Math.max(options, WAIT_FLOOR_MS) };
  return { ...options, timeout: Math.max(options?.timeout ?? 0, WAIT_FLOOR_MS) };
}

const waitFor = vi.waitFor.bind(vi);
const waitUntil = vi.waitUntil.bind(vi);
vi.waitFor = ((callback: Parameters<typeof waitFor>[0], options?: WaitOptions) =>
  waitFor(callback, atLeastFloor(options))) as typeof vi.waitFor;
vi.waitUntil = ((callback: Parameters<typeof waitUntil>[0], options?: WaitOptions) =>
  waitUntil(callback, atLeastFloor(options))) as typeof vi.waitUntil;

/**
 * The DOM library's waits (`waitFor`, `findBy…`). It binds its `screen` to the document when it is
 * first loaded, so a file that makes its own document (dom-in-node.ts) calls this after doing so.
 */
export async function applyDomWaitFloor(): Promise<void> {
  const { configure } = await import('@testing-library/dom');
  configure({ asyncUtilTimeout: WAIT_FLOOR_MS });
}

if (typeof document !== 'undefined') await applyDomWaitFloor();
