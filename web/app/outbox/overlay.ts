// Laying queued writes over issue records; pure, so lists of any size can be overlaid cheaply.

/** What of a queued write the overlay reads: the issue it changes and the fields it sets. */
type Queued = { issueId: string; patch?: Record<string, unknown> };

/** The fields of an issue still waiting in the outbox, later entries winning. */
export function pendingIssuePatch(list: readonly Queued[], issueId: string): Record<string, unknown> | undefined {
  let merged: Record<string, unknown> | undefined;
  for (const entry of list) {
    if (entry.issueId === issueId && entry.patch) merged = { ...merged, ...entry.patch };
  }
  return merged;
}

/**
 * Lays the pending patches over issue records. Entries name the issue by its row id, which is the
 * record's `issueId` (its `id` is the provider's or the draft's reference). The patches are merged
 * once per issue, in queue order, so a long list costs one pass over the queue.
 */
export function overlayPendingPatches<T extends { issueId: string }>(issues: readonly T[], list: readonly Queued[]): T[] {
  if (list.length === 0) return issues as T[];
  const merged = new Map<string, Record<string, unknown>>();
  for (const entry of list) {
    if (!entry.patch) continue;
    merged.set(entry.issueId, { ...merged.get(entry.issueId), ...entry.patch });
  }
  if (merged.size === 0) return issues as T[];
  return issues.map((issue) => {
    const patch = merged.get(issue.issueId);
    return patch ? { ...issue, ...patch } : issue;
  });
}

