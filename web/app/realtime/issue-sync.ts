// Logged issue changes applied straight to the cached issue lists: the list has no row limit, so
// reading it again for each change would cost far more than the change itself.
import type { QueryClient } from '@tanstack/react-query';
import { authStore } from '../auth/auth-store';
import { pendingIssuePatch, workOutboxOf } from '../outbox/work-outbox';
import { patchIssueRowInLists, removeIssueRowFromLists, setIssueBodyInDetail } from '../work/cache-edits';
import { issuePatchFromRow, type Issue } from '../work/issues';
import { workKeys, workWriteKey } from '../work/keys';
import type { SyncLogEvent } from './sync-events';

/**
 * Applies a change of an `issue` row to the cache; answers true when it did, so its keys need no
 * refetch. An update keeps the user's queued patches of the issue on top, so a change the server
 * has not received yet stays visible. Nothing is applied while an issue write is in flight: its
 * own settling reads the lists again.
 */
export function applyIssueSyncEvent(client: QueryClient, event: SyncLogEvent): boolean {
  if (event.table !== 'issue') return false;
  if (client.isMutating({ mutationKey: workWriteKey('issue-write') }) > 0) return false;
  const id = event.row?.id;
  if (typeof id !== 'string') return false;

  if (event.eventType === 'DELETE') {
    void client.invalidateQueries({ queryKey: workKeys.sharedIssueAccess(id) });
    removeIssueRowFromLists(client, id);
    client.removeQueries({ queryKey: workKeys.issueDetail(id) });
    return true;
  }
  if (event.eventType !== 'UPDATE' || !event.row) return false;

  const row = event.row;
  const queued = pendingIssuePatch(workOutboxOf(authStore.getState().user?.id), id) as Partial<Issue> | undefined;
  const patch: Partial<Issue> = { ...issuePatchFromRow(row), ...queued };
  const found = patchIssueRowInLists<Issue>(client, id, patch);
  if (typeof row.body === 'string') setIssueBodyInDetail(client, id, row.body);
  // Who may open the issue by its link may have changed; when no list held the issue, the
  // invalidation of all its keys covers this as well.
  if (found) void client.invalidateQueries({ queryKey: workKeys.sharedIssueAccess(id) });
  return found;
}
