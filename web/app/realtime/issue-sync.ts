// Logged issue changes applied straight to the cached issue lists: the list has no row limit, so
// reading it again for each change would cost far more than the change itself.
import type { QueryClient } from '@tanstack/react-query';
import { authStore } from '../auth/auth-store';
import { workOutboxOf } from '../outbox/work-outbox';
import { setIssueBodyInDetail } from '../work/cache-edits';
import { issuePatchFromRow, type Issue } from '../work/issues';
import { workKeys, workWriteKey } from '../work/keys';
import type { SyncLogEvent } from './sync-events';

const ISSUE_LISTS = ['work', 'issues'] as const;

/** What a run of events does to one issue: its merged patch, or its removal. */
type Change = { deleted: true } | { deleted: false; patch: Partial<Issue> };

/** The row id of an event this module applies, or null for one it leaves to the invalidation. */
function appliedId(event: SyncLogEvent): string | null {
  if (event.table !== 'issue') return null;
  const id = event.row?.id;
  if (typeof id !== 'string') return null;
  if (event.eventType === 'DELETE') return id;
  return event.eventType === 'UPDATE' ? id : null;
}

/** The user's queued patches per issue, merged in queue order. */
function queuedPatches(): Map<string, Partial<Issue>> {
  const merged = new Map<string, Partial<Issue>>();
  for (const entry of workOutboxOf(authStore.getState().user?.id)) {
    if (entry.patch) merged.set(entry.issueId, { ...merged.get(entry.issueId), ...(entry.patch as Partial<Issue>) });
  }
  return merged;
}

/**
 * Applies a run of logged changes (one catch-up page) to the cache in one pass over each cached
 * issue list, and answers for each event whether it was applied, so that its keys need no
 * refetch. Issue updates are merged in log order with the user's queued patches of the issue laid
 * on top, so a change the server has not received yet stays visible; an update answers whether
 * any cached list held the issue. A deletion removes the issue from every list and drops its
 * cached details. Other tables and insertions are left to the invalidation, and so is everything
 * while an issue write is in flight: its own settling reads the lists again.
 */
export function applyIssueSyncEvents(client: QueryClient, events: readonly SyncLogEvent[]): boolean[] {
  const answers = events.map(() => false);
  if (client.isMutating({ mutationKey: workWriteKey('issue-write') }) > 0) return answers;

  const changes = new Map<string, Change>();
  const bodies = new Map<string, string>();
  events.forEach((event, i) => {
    const id = appliedId(event);
    if (id === null) return;
    if (event.eventType === 'DELETE') {
      changes.set(id, { deleted: true });
      bodies.delete(id);
      return;
    }
    const row = event.row as Record<string, unknown>;
    const before = changes.get(id);
    // An update after a deletion of the same page finds no issue to change.
    if (before?.deleted) return;
    changes.set(id, { deleted: false, patch: { ...before?.patch, ...issuePatchFromRow(row) } });
    if (typeof row.body === 'string') bodies.set(id, row.body);
    answers[i] = true;
  });
  if (changes.size === 0) return answers;

  const queued = queuedPatches();
  const held = new Set<string>();
  for (const [key, value] of client.getQueriesData({ queryKey: ISSUE_LISTS })) {
    if (!Array.isArray(value)) continue;
    let next: Issue[] | null = null;
    const list = value as Issue[];
    for (let i = 0; i < list.length; i += 1) {
      const issue = list[i];
      const change = changes.get(issue.issueId);
      if (!change) {
        next?.push(issue);
        continue;
      }
      held.add(issue.issueId);
      next ??= list.slice(0, i);
      if (!change.deleted) next.push({ ...issue, ...change.patch, ...queued.get(issue.issueId) });
    }
    if (next) client.setQueryData(key, next);
  }

  const touched = new Set<string>();
  events.forEach((event, i) => {
    const id = appliedId(event);
    if (id === null) return;
    if (event.eventType === 'DELETE') {
      answers[i] = true;
      touched.add(id);
    } else if (answers[i]) {
      answers[i] = held.has(id);
      if (held.has(id)) touched.add(id);
    }
  });
  for (const [id, change] of changes) {
    if (change.deleted) client.removeQueries({ queryKey: workKeys.issueDetail(id) });
  }
  // The new bodies go to the details that are cached (a page names far more issues than are open).
  if (bodies.size > 0) {
    for (const [key] of client.getQueriesData({ queryKey: workKeys.issueDetails() })) {
      const id = key[2];
      if (key.length === 3 && typeof id === 'string' && bodies.has(id)) setIssueBodyInDetail(client, id, bodies.get(id)!);
    }
  }
  // Who may open an issue by its link may have changed. Issues no list held are invalidated with
  // all their keys instead.
  if (touched.size > 0) {
    void client.invalidateQueries({
      queryKey: workKeys.sharedIssueAccessAll(),
      predicate: (query) => touched.has(String(query.queryKey[2])),
    });
  }
  return answers;
}

/** Applies one logged change to the cache (see `applyIssueSyncEvents`); answers whether it did. */
export function applyIssueSyncEvent(client: QueryClient, event: SyncLogEvent): boolean {
  return applyIssueSyncEvents(client, [event])[0];
}
