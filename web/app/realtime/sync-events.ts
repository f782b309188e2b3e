// Change-log rows as events, and the cached queries each one touches.
import type { QueryKey } from '@tanstack/react-query';
import { workKeys } from '../work/keys';

export type SyncOp = 'INSERT' | 'UPDATE' | 'DELETE';

/** A `sync_log` row as read. */
export interface SyncLogRow {
  id: number;
  table_name: string;
  row_id: string | null;
  op: SyncOp;
  row: Record<string, unknown> | null;
}

/** One logged change: its table, its kind and the row's image (for a deletion at least its id). */
export interface SyncLogEvent {
  table: string;
  eventType: SyncOp;
  row: Record<string, unknown> | null;
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

export function syncLogEvent(row: Pick<SyncLogRow, 'table_name' | 'row_id' | 'op' | 'row'>): SyncLogEvent {
  const image = isObject(row.row) ? row.row : null;
  return {
    table: row.table_name,
    eventType: row.op,
    row: image ?? (row.op === 'DELETE' ? { id: row.row_id } : null),
  };
}

const text = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : null);

/** The cached work queries a change touches (none for tables the lists do not read). */
export function queryKeysForRow(event: SyncLogEvent): QueryKey[] {
  const id = text(event.row?.id);
  const issueId = text(event.row?.issue_id);
  switch (event.table) {
    case 'issue':
      return [
        workKeys.issues(),
        id ? workKeys.issueDetail(id) : workKeys.issueDetails(),
        id ? workKeys.sharedIssueAccess(id) : workKeys.sharedIssueAccessAll(),
      ];
    case 'comment':
      return [issueId ? workKeys.issueDetail(issueId) : workKeys.issueDetails(), workKeys.agentFeed()];
    case 'comment_reaction':
      return [workKeys.commentReactionsAll()];
    case 'issue_relation':
      return [workKeys.issueRelations(), workKeys.issues()];
    case 'sprint':
      return [workKeys.sprints(), workKeys.velocityScopes(), workKeys.completedSprints()];
    case 'sprint_item':
      return [workKeys.sprints(), workKeys.issues()];
    case 'epic':
      return [workKeys.epics()];
    case 'epic_item':
      return [workKeys.epics(), workKeys.issues()];
    case 'milestone':
      return [workKeys.milestones()];
    default:
      return [];
  }
}
