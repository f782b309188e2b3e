// Pure decisions of the accounts layer: the workspace switcher's merged list
// and when an account's workspace cache needs writing.
import type { Workspace } from '../work/records';
import type { AccountEntry, CachedWorkspace } from './registry';

export interface SwitcherMeta {
  /** The account the workspace belongs to; empty when the live user is not in the registry. */
  accountLocalId: string;
  /** That account's e-mail. */
  accountLabel: string;
  /** True when it belongs to an account other than the live one. */
  foreign: boolean;
}

/** A workspace of the switcher: the live record for the live account, the cached one for the others. */
export type SwitcherWorkspace = (Workspace | CachedWorkspace) & SwitcherMeta;

export interface SwitcherInput<W extends CachedWorkspace> {
  accounts: readonly AccountEntry[];
  activeId: string | null;
  live: readonly W[];
  caches: Readonly<Record<string, readonly CachedWorkspace[] | undefined>>;
}

/**
 * Every workspace of every account, each id once: the live account's
 * workspaces (first of all when the live user is not in the registry), then
 * in registry order the other accounts' cached ones that are not listed yet
 * nor live.
 */
export function mergeSwitcherWorkspaces<W extends CachedWorkspace>({ accounts, activeId, live, caches }: SwitcherInput<W>): Array<(W | CachedWorkspace) & SwitcherMeta> {
  const listed = new Set<string>();
  for (const workspace of live) listed.add(workspace.id);
  const out: Array<(W | CachedWorkspace) & SwitcherMeta> = [];
  const pushLive = (accountLocalId: string, accountLabel: string) => {
    for (const workspace of live) out.push({ ...workspace, accountLocalId, accountLabel, foreign: false });
  };
  if (!accounts.some((entry) => entry.localId === activeId)) pushLive('', '');
  for (const entry of accounts) {
    if (entry.localId === activeId) {
      pushLive(entry.localId, entry.email);
      continue;
    }
    for (const workspace of caches[entry.localId] ?? []) {
      if (listed.has(workspace.id)) continue;
      listed.add(workspace.id);
      out.push({ ...workspace, accountLocalId: entry.localId, accountLabel: entry.email, foreign: true });
    }
  }
  return out;
}

/** What the cache keeps of a live workspace. */
export function cachedWorkspaceOf(workspace: Workspace): CachedWorkspace {
  return {
    id: workspace.id,
    name: workspace.name,
    mark: workspace.mark,
    subtitle: workspace.subtitle,
    ...(workspace.avatarUrl !== undefined ? { avatarUrl: workspace.avatarUrl } : {}),
  };
}

/** Whether two cached lists hold the same fields in the same order. */
export function sameWorkspaceCache(a: readonly CachedWorkspace[], b: readonly CachedWorkspace[]): boolean {
  return (
    a.length === b.length &&
    a.every((x, i) => {
      const y = b[i];
      return x.id === y.id && x.name === y.name && x.mark === y.mark && x.subtitle === y.subtitle && x.avatarUrl === y.avatarUrl;
    })
  );
}

/** The upper-cased first letter of an account label, for the foreign badge and the account avatar. */
export function accountInitial(label: string): string {
  const first = [...label][0];
  return first ? first.toUpperCase() : '?';
}
