// The switcher's merge of 20 accounts x 50 cached workspaces (one account
// live, a tenth of the ids shared) against a plain concatenation of the same
// lists, measured in the same run. Goal: at most 3x.
import { mergeSwitcherWorkspaces } from '../../web/app/accounts/switcher';
import type { AccountEntry, CachedWorkspace } from '../../web/app/accounts/registry';

const ACCOUNTS = 20;
const PER_ACCOUNT = 50;
const ROUNDS = Number(process.env.BENCH_N || 2000);

const accounts: AccountEntry[] = Array.from({ length: ACCOUNTS }, (_, a) => ({
  localId: `local-${a}`,
  userId: `user-${a}`,
  email: `user${a}@example.test`,
  displayName: `user${a}`,
}));
const workspace = (a: number, w: number): CachedWorkspace => {
  const id = w % 10 === 0 ? `shared-${w}` : `ws-${a}-${w}`;
  return { id, name: `Workspace ${a}/${w}`, mark: 'W', subtitle: 'Workspace · Pro plan' };
};
const caches: Record<string, CachedWorkspace[]> = Object.fromEntries(
  accounts.map((entry, a) => [entry.localId, Array.from({ length: PER_ACCOUNT }, (_, w) => workspace(a, w))]),
);
const activeId = accounts[7].localId;
const live = caches[activeId];

// The baseline builds the same kind of entries, without the merge rule.
function concatenate() {
  const out: Array<CachedWorkspace & { accountLocalId: string; accountLabel: string; foreign: boolean }> = [];
  for (const entry of accounts) {
    for (const w of caches[entry.localId]) out.push({ ...w, accountLocalId: entry.localId, accountLabel: entry.email, foreign: entry.localId !== activeId });
  }
  return out;
}
const merge = () => mergeSwitcherWorkspaces({ accounts, activeId, live, caches });

function sample(fn: () => unknown[]): number[] {
  let sink = 0;
  for (let i = 0; i < 200; i++) sink += fn().length;
  const times: number[] = [];
  for (let i = 0; i < ROUNDS; i++) {
    const t0 = performance.now();
    sink += fn().length;
    times.push(performance.now() - t0);
  }
  if (sink < 0) console.log(sink);
  return times.sort((x, y) => x - y);
}
const at = (s: number[], q: number) => s[Math.min(s.length - 1, Math.floor(q * s.length))];

// Interleave to share the machine's state between both.
const ours: number[] = [];
const base: number[] = [];
for (let round = 0; round < 5; round++) {
  base.push(...sample(concatenate));
  ours.push(...sample(merge));
}
ours.sort((x, y) => x - y);
base.sort((x, y) => x - y);
const ratio = at(ours, 0.5) / at(base, 0.5);
console.log(
  `switcher merge ${ACCOUNTS}x${PER_ACCOUNT}: p50 ${(at(ours, 0.5) * 1000).toFixed(1)} us, p99 ${(at(ours, 0.99) * 1000).toFixed(1)} us | ` +
    `concatenation: p50 ${(at(base, 0.5) * 1000).toFixed(1)} us, p99 ${(at(base, 0.99) * 1000).toFixed(1)} us | ratio p50 ${ratio.toFixed(2)}x (goal <= 3x)`,
);
console.log(`entries: merged ${merge().length}, concatenated ${concatenate().length}`);
