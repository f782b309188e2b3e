// Edits of cached lists for optimistic updates, and their undo.
import type { QueryClient, QueryKey } from '@tanstack/react-query';
import { workKeys } from './keys';

export type QuerySnapshot = ReadonlyArray<readonly [QueryKey, unknown]>;

/** Every cached key and value under a key prefix. */
export function snapshotQueries(client: QueryClient, queryKey: QueryKey): QuerySnapshot {
  return client.getQueriesData({ queryKey });
}

export function restoreQueries(client: QueryClient, snapshot: QuerySnapshot): void {
  for (const [key, value] of snapshot) client.setQueryData(key, value);
}

/** Appends an item to a cached list, starting the list when none is cached. */
export function appendToQuery<T>(client: QueryClient, queryKey: QueryKey, item: T): void {
  client.setQueryData<T[]>(queryKey, (list) => [...(list ?? []), item]);
}

// The prefix of every cached issue list (all projects and each one).
const ISSUE_LISTS = ['work', 'issues'] as const;

interface WithId {
  id: string;
}

type IssuePatch<T> = Partial<T> | ((issue: T) => T);

function isList(value: unknown): value is WithId[] {
  return Array.isArray(value);
}

/** Applies a patch to one issue in every cached issue list; answers whether any list held it. */
export function patchIssueInLists<T extends WithId>(client: QueryClient, issueId: string, patch: IssuePatch<T>): boolean {
  let found = false;
  for (const [key, value] of client.getQueriesData({ queryKey: ISSUE_LISTS })) {
    if (!isList(value) || !value.some((issue) => issue.id === issueId)) continue;
    found = true;
    client.setQueryData(
      key,
      (value as T[]).map((issue) => (issue.id !== issueId ? issue : typeof patch === 'function' ? patch(issue) : { ...issue, ...patch })),
    );
  }
  return found;
}

export function removeIssueFromLists(client: QueryClient, issueId: string): void {
  for (const [key, value] of client.getQueriesData({ queryKey: ISSUE_LISTS })) {
    if (isList(value) && value.some((issue) => issue.id === issueId)) {
      client.setQueryData(key, value.filter((issue) => issue.id !== issueId));
    }
  }
}

/** Replaces the body of the cached details of an issue. */
export function setIssueBodyInDetail(client: QueryClient, issueId: string, body: string): void {
  client.setQueryData<Record<string, unknown> | undefined>(workKeys.issueDetail(issueId), (detail) => (detail ? { ...detail, body } : detail));
}

interface WithRowId {
  issueId: string;
}

/**
 * Applies a patch to the issue with that row id (`issueId`, which every write names) in every
 * cached issue list; answers whether any list held it.
 */
export function patchIssueRowInLists<T extends WithRowId>(client: QueryClient, rowId: string, patch: IssuePatch<T>): boolean {
  let found = false;
  for (const [key, value] of client.getQueriesData({ queryKey: ISSUE_LISTS })) {
    if (!Array.isArray(value) || !(value as T[]).some((issue) => issue.issueId === rowId)) continue;
    found = true;
    client.setQueryData(
      key,
      (value as T[]).map((issue) => (issue.issueId !== rowId ? issue : typeof patch === 'function' ? patch(issue) : { ...issue, ...patch })),
    );
  }
  return found;
}

/** The cached record of an issue row from the first issue list that holds it. */
export function cachedIssueRow<T extends WithRowId>(client: QueryClient, rowId: string): T | undefined {
  for (const [, value] of client.getQueriesData({ queryKey: ISSUE_LISTS })) {
    if (!Array.isArray(value)) continue;
    const found = (value as T[]).find((issue) => issue.issueId === rowId);
    if (found) return found;
  }
  return undefined;
}

/** Puts an item first in every cached issue list, starting the all-projects list when none is cached. */
export function prependToIssueLists<T>(client: QueryClient, item: T): void {
  const lists = client.getQueriesData({ queryKey: ISSUE_LISTS });
  if (lists.length === 0) client.setQueryData(workKeys.issues(), [item]);
  for (const [key, value] of lists) client.setQueryData(key, [item, ...((value as T[] | undefined) ?? [])]);
}
