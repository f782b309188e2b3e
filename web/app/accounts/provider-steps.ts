// What AccountsProvider does, as functions over storage and the client.
import type { CloudClient } from '../cloud/client';
import { logger } from '../log/logger';
import type { Workspace } from '../work/records';
import { adoptAccount } from './account-actions';
import type { AccountStorage } from './accounts-store';
import { displayNameFor, findByUserId, readActiveId, readWorkspaceCache, takePendingWorkspace, writeWorkspaceCache, type AccountEntry } from './registry';
import { cachedWorkspaceOf, sameWorkspaceCache } from './switcher';

export const providerLog = logger.child({ provider: 'AccountsProvider' });

/**
 * Makes the signed-in user the active account unless it already is. Stops
 * without a change when the user cannot be read, has no e-mail, or the
 * caller went away meanwhile. Answers the adopted entry.
 */
export async function adoptLiveUser(storage: AccountStorage, client: CloudClient, stillWanted: () => boolean = () => true): Promise<AccountEntry | null> {
  const { data, error } = await client.auth.getUser();
  const user = data.user;
  if (error || !user?.email || !stillWanted()) return null;
  const known = findByUserId(storage.local, user.id);
  if (known && readActiveId(storage.local) === known.localId) return null;
  const entry = adoptAccount(storage, { userId: user.id, email: user.email, displayName: displayNameFor(user.email) });
  providerLog.info('adopted active session into account registry', { userId: user.id });
  return entry;
}

/** Asks the navigation store to select the workspace stored for this page load, once. */
export function applyPendingWorkspace(storage: AccountStorage, requestScope: (workspaceId: string, projectId: string) => void): string | null {
  const workspaceId = takePendingWorkspace(storage.local);
  if (workspaceId !== null) requestScope(workspaceId, '');
  return workspaceId;
}

/**
 * Keeps the active account's cache equal to the live workspace list; only
 * while the active account is the live user. Answers whether it wrote.
 */
export function syncWorkspaceCache(storage: AccountStorage, liveUserId: string, workspaces: readonly Workspace[]): boolean {
  const activeId = readActiveId(storage.local);
  const active = findByUserId(storage.local, liveUserId);
  if (!activeId || active?.localId !== activeId) return false;
  const next = workspaces.map(cachedWorkspaceOf);
  if (sameWorkspaceCache(readWorkspaceCache(storage.local, activeId), next)) return false;
  writeWorkspaceCache(storage.local, activeId, next);
  return true;
}
