// Writes of issues: the queued single-field writes (sent at once online, kept in the work outbox
// offline) and the other issue writes, each with its optimistic cache change and undo.
import { mutationOptions, onlineManager, useMutation, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { authStore } from '../auth/auth-store';
import { invokeWorkFunction, type FunctionBody } from '../cloud/functions';
import { enqueueWorkWrite, newOutboxEntryId, updateWorkOutbox, type WorkOutboxEntry } from '../outbox/work-outbox';
import { invalidateAfterLastMutation } from '../query/query-client';
import {
  cachedIssueRow,
  patchIssueRowInLists,
  prependToIssueLists,
  restoreQueries,
  snapshotQueries,
  type QuerySnapshot,
} from './cache-edits';
import { doneStatusKeys, type Issue, type IssueDetail, type PriorityKey, type SprintSlot, type StatusOption, type TimelineEntry } from './issues';
import { workKeys, workWriteKey } from './keys';
import type { Member } from './records';

const ISSUE_LISTS = ['work', 'issues'] as const;

export interface IssueWriteRequest {
  fn: WorkOutboxEntry['fn'];
  body: FunctionBody;
  issueId: string;
}

export interface IssueWriteSpec<V> {
  /** The call for the caller's variables; throwing fails the write before anything is queued. */
  request(variables: V): IssueWriteRequest;
  /** The optimistic change: fixed fields, or fields computed from the cached record (none without one). */
  patch: Partial<Issue> | ((issue: Issue, variables: V) => Partial<Issue>);
}

const settleIssueWrites = (client: QueryClient, key: 'issue-write' | 'draft-write') =>
  invalidateAfterLastMutation(client, workWriteKey(key), [workKeys.issues(), workKeys.issueDetails()]);

/**
 * A write of single issue fields. Before the call the cached lists are snapshotted, the write is
 * recorded in the outbox (marked in flight when online) and its patch applied everywhere. Offline
 * the write succeeds at once without a request: the outbox flush sends it later. Online a failure
 * removes the entry and restores the snapshot; a success removes the entry.
 */
export function issueWriteOptions<V>(queryClient: QueryClient, spec: IssueWriteSpec<V>) {
  return mutationOptions({
    mutationKey: workWriteKey('issue-write'),
    // Never held back while offline: the write itself decides what offline means.
    networkMode: 'always',
    mutationFn: async (variables: V) => {
      await queryClient.cancelQueries({ queryKey: ISSUE_LISTS });
      const snapshot = snapshotQueries(queryClient, ISSUE_LISTS);
      const { fn, body, issueId } = spec.request(variables);
      const cached = cachedIssueRow<Issue>(queryClient, issueId);
      const patch = typeof spec.patch === 'function' ? (cached ? spec.patch(cached, variables) : undefined) : spec.patch;
      const online = onlineManager.isOnline();
      const entry: WorkOutboxEntry = {
        id: newOutboxEntryId(),
        userId: authStore.getState().user?.id ?? '',
        fn,
        body,
        issueId,
        ...(patch ? { patch: patch as Record<string, unknown> } : {}),
        inflight: online,
        enqueuedAt: Date.now(),
      };
      enqueueWorkWrite(entry);
      if (patch) patchIssueRowInLists<Issue>(queryClient, issueId, patch);
      if (!online) return undefined;
      try {
        const result = await invokeWorkFunction(fn, body);
        updateWorkOutbox(entry.id);
        return result;
      } catch (error) {
        updateWorkOutbox(entry.id);
        restoreQueries(queryClient, snapshot);
        throw error;
      }
    },
    onSettled: () => settleIssueWrites(queryClient, 'issue-write'),
  });
}

export function useIssueWriteMutation<V>(spec: IssueWriteSpec<V>) {
  return useMutation(issueWriteOptions(useQueryClient(), spec));
}

function cachedStatuses(client: QueryClient): readonly StatusOption[] | undefined {
  return client.getQueryData<StatusOption[]>(workKeys.statusOptions());
}

/** A status change; the issue closes when the key is a done status of the cached list (defaults when empty). */
export function setIssueStatusSpec(queryClient: QueryClient): IssueWriteSpec<{ issueId: string; statusKey: string }> {
  return {
    request: ({ issueId, statusKey }) => ({ fn: 'work-item', body: { action: 'setStatus', issueId, statusKey }, issueId }),
    patch: (_issue, { statusKey }) => ({
      statusKey,
      state: doneStatusKeys(cachedStatuses(queryClient)).has(statusKey) ? 'closed' : 'open',
    }),
  };
}

export function useSetIssueStatus() {
  return useIssueWriteMutation(setIssueStatusSpec(useQueryClient()));
}

export function useSetIssuePriority() {
  return useIssueWriteMutation<{ issueId: string; priorityKey: PriorityKey }>({
    request: ({ issueId, priorityKey }) => ({ fn: 'work-item', body: { action: 'setPriority', issueId, priorityKey }, issueId }),
    patch: (_issue, { priorityKey }) => ({ priorityKey }),
  });
}

export function useSetIssueMilestone() {
  return useIssueWriteMutation<{ issueId: string; milestoneId: string | null }>({
    request: ({ issueId, milestoneId }) => ({ fn: 'work-item', body: { action: 'setMilestone', issueId, milestoneId }, issueId }),
    patch: (_issue, { milestoneId }) => ({ milestoneId }),
  });
}

export function useSetIssueAssignees() {
  return useIssueWriteMutation<{ issueId: string; assigneeUserIds: string[] }>({
    request: ({ issueId, assigneeUserIds }) => ({ fn: 'work-item', body: { action: 'setAssignees', issueId, assigneeUserIds }, issueId }),
    patch: (_issue, { assigneeUserIds }) => ({ assigneeId: assigneeUserIds[0] ?? null }),
  });
}

/** Adds a label the issue lacks, removes one it has; the action is sent either way. */
export function useToggleIssueLabel() {
  return useIssueWriteMutation<{ issueId: string; label: string; add: boolean }>({
    request: ({ issueId, label, add }) => ({ fn: 'work-item', body: { action: add ? 'addLabel' : 'removeLabel', issueId, label }, issueId }),
    patch: (issue, { label, add }) => {
      const has = issue.labels.includes(label);
      if (add && !has) return { labels: [...issue.labels, label] };
      if (!add && has) return { labels: issue.labels.filter((name) => name !== label) };
      return {};
    },
  });
}

export function useTransferIssue() {
  return useIssueWriteMutation<{ issueId: string; targetRepositoryId: string; targetRepoName?: string }>({
    request: ({ issueId, targetRepositoryId }) => ({ fn: 'work-item', body: { action: 'transfer', issueId, targetRepositoryId }, issueId }),
    patch: (_issue, { targetRepositoryId, targetRepoName }) => ({
      repositoryId: targetRepositoryId,
      ...(targetRepoName !== undefined ? { repo: targetRepoName } : {}),
    }),
  });
}

export function useSetStoryPoints() {
  return useIssueWriteMutation<{ issueId: string; storyPoints: number | null }>({
    request: ({ issueId, storyPoints }) => ({ fn: 'scrum', body: { action: 'set_story_points', issueId, storyPoints }, issueId }),
    patch: (_issue, { storyPoints }) => ({ points: storyPoints }),
  });
}

export function useSetBacklogRank() {
  return useIssueWriteMutation<{ issueId: string; backlogRank: string }>({
    request: ({ issueId, backlogRank }) => ({ fn: 'scrum', body: { action: 'set_backlog_rank', issueId, backlogRank }, issueId }),
    patch: (_issue, { backlogRank }) => ({ backlogRank }),
  });
}

export interface SprintMove {
  issueId: string;
  slot: SprintSlot;
  targetSprintId?: string | null;
  currentSprintId?: string | null;
}

/** The call of a sprint move; a move without the sprint it needs fails before anything is queued. */
export function sprintMoveRequest({ issueId, slot, targetSprintId, currentSprintId }: SprintMove): IssueWriteRequest {
  if (slot === 'backlog') {
    if (!currentSprintId) throw new Error('The issue is in no sprint to remove it from');
    return { fn: 'scrum', body: { action: 'remove_sprint_item', sprintId: currentSprintId, issueId }, issueId };
  }
  if (!targetSprintId) throw new Error('No sprint to move the issue to');
  return { fn: 'scrum', body: { action: 'assign_sprint_item', sprintId: targetSprintId, issueId }, issueId };
}

export function useMoveIssueToSprint() {
  return useIssueWriteMutation<SprintMove>({ request: sprintMoveRequest, patch: (_issue, { slot }) => ({ sprint: slot }) });
}

// ---- other issue writes ----

interface ListsAndDetail {
  lists: QuerySnapshot;
  detail: QuerySnapshot;
}

function snapshotIssue(client: QueryClient, issueId: string): ListsAndDetail {
  return { lists: snapshotQueries(client, ISSUE_LISTS), detail: snapshotQueries(client, workKeys.issueDetail(issueId)) };
}

function restoreIssue(client: QueryClient, snapshot: ListsAndDetail | undefined): void {
  if (!snapshot) return;
  restoreQueries(client, snapshot.lists);
  restoreQueries(client, snapshot.detail);
}

function setDetailBody(client: QueryClient, issueId: string, body: string): void {
  client.setQueryData<IssueDetail>(workKeys.issueDetail(issueId), (detail) => (detail ? { ...detail, body } : detail));
}

export function updateIssueOptions(queryClient: QueryClient) {
  return mutationOptions({
    mutationKey: workWriteKey('issue-write'),
    mutationFn: ({ issueId, title, body }: { issueId: string; title?: string; body?: string }) =>
      invokeWorkFunction('work-item', {
        action: 'update',
        issueId,
        ...(title !== undefined ? { title } : {}),
        ...(body !== undefined ? { body } : {}),
      }),
    onMutate: async ({ issueId, title, body }) => {
      await queryClient.cancelQueries({ queryKey: ISSUE_LISTS });
      const snapshot = snapshotIssue(queryClient, issueId);
      if (title !== undefined) patchIssueRowInLists<Issue>(queryClient, issueId, { title });
      if (body !== undefined) setDetailBody(queryClient, issueId, body);
      return snapshot;
    },
    onError: (_error, _variables, snapshot) => restoreIssue(queryClient, snapshot),
    onSettled: () => settleIssueWrites(queryClient, 'issue-write'),
  });
}

export function useUpdateIssue() {
  return useMutation(updateIssueOptions(useQueryClient()));
}

export function addIssueCommentOptions(queryClient: QueryClient, author: Member | null) {
  return mutationOptions({
    mutationKey: workWriteKey('comment-write'),
    mutationFn: ({ issueId, body }: { issueId: string; body: string }) => invokeWorkFunction('work-item', { action: 'comment', issueId, body }),
    onMutate: async ({ issueId, body }) => {
      const key = workKeys.issueDetail(issueId);
      await queryClient.cancelQueries({ queryKey: key });
      const snapshot = snapshotQueries(queryClient, key);
      const entry: TimelineEntry = { commentId: null, authorId: author?.userId || author?.id || '', authorLogin: null, agoMinutes: 0, text: body, bot: false };
      queryClient.setQueryData<IssueDetail>(key, (detail) => ({ body: detail?.body ?? '', timeline: [...(detail?.timeline ?? []), entry] }));
      return snapshot;
    },
    onError: (_error, _variables, snapshot) => snapshot && restoreQueries(queryClient, snapshot),
    onSettled: (_data, _error, { issueId }) =>
      invalidateAfterLastMutation(queryClient, workWriteKey('comment-write'), [workKeys.issueDetail(issueId)]),
  });
}

export function useAddIssueComment(author: Member | null) {
  return useMutation(addIssueCommentOptions(useQueryClient(), author));
}

export interface NewIssue {
  repositoryId: string;
  title: string;
  body: string;
  sprintId?: string | null;
  labels?: string[];
  statusKey?: string;
  priorityKey?: PriorityKey;
  assigneeUserIds?: string[];
  points?: number | null;
  /** The caller's optimistic record, put first in the issue list. */
  optimistic?: Issue;
}

/** The body of a `create`: the optional fields only when set. */
export function createIssueBody({ repositoryId, title, body, sprintId, labels, statusKey, priorityKey, assigneeUserIds, points }: NewIssue): FunctionBody {
  return {
    action: 'create',
    repositoryId,
    title,
    body,
    ...(sprintId ? { sprintId } : {}),
    ...(labels && labels.length ? { labels } : {}),
    ...(statusKey ? { statusKey } : {}),
    ...(priorityKey ? { priorityKey } : {}),
    ...(assigneeUserIds && assigneeUserIds.length ? { assigneeUserIds } : {}),
    ...(points !== undefined && points !== null ? { points } : {}),
  };
}

export function createIssueOptions(queryClient: QueryClient) {
  return mutationOptions({
    mutationKey: workWriteKey('issue-write'),
    mutationFn: (issue: NewIssue) => invokeWorkFunction('work-item', createIssueBody(issue)),
    onMutate: async ({ optimistic }) => {
      await queryClient.cancelQueries({ queryKey: ISSUE_LISTS });
      const snapshot = snapshotQueries(queryClient, ISSUE_LISTS);
      if (optimistic) prependToIssueLists(queryClient, optimistic);
      return snapshot;
    },
    onError: (_error, _variables, snapshot) => snapshot && restoreQueries(queryClient, snapshot),
    onSettled: () => settleIssueWrites(queryClient, 'issue-write'),
  });
}

export function useCreateIssue() {
  return useMutation(createIssueOptions(useQueryClient()));
}

export function createDraftOptions(queryClient: QueryClient) {
  return mutationOptions({
    mutationKey: workWriteKey('draft-write'),
    mutationFn: ({ projectId, title, statusKey, priorityKey }: { projectId: string; title: string; statusKey: string; priorityKey: PriorityKey; optimistic?: Issue }) =>
      invokeWorkFunction('work-item', { action: 'create', projectId, title, statusKey, priorityKey }),
    onMutate: async ({ optimistic }) => {
      await queryClient.cancelQueries({ queryKey: ISSUE_LISTS });
      const snapshot = snapshotQueries(queryClient, ISSUE_LISTS);
      if (optimistic) prependToIssueLists(queryClient, optimistic);
      return snapshot;
    },
    onError: (_error, _variables, snapshot) => snapshot && restoreQueries(queryClient, snapshot),
    onSettled: () => settleIssueWrites(queryClient, 'draft-write'),
  });
}

export function useCreateDraft() {
  return useMutation(createDraftOptions(useQueryClient()));
}

export interface DraftChanges {
  statusKey?: string;
  priorityKey?: PriorityKey;
  storyPoints?: number | null;
  backlogRank?: string;
  assigneeUserId?: string | null;
  title?: string;
  body?: string;
}

/** The calls of a draft change: one per given field in this order, `title` and `body` in one `update`. */
export function draftUpdateCalls(issueId: string, changes: DraftChanges): Array<{ fn: 'work-item' | 'scrum'; body: FunctionBody }> {
  const calls: Array<{ fn: 'work-item' | 'scrum'; body: FunctionBody }> = [];
  if (changes.statusKey !== undefined) calls.push({ fn: 'work-item', body: { action: 'setStatus', issueId, statusKey: changes.statusKey } });
  if (changes.priorityKey !== undefined) calls.push({ fn: 'work-item', body: { action: 'setPriority', issueId, priorityKey: changes.priorityKey } });
  if (changes.storyPoints !== undefined) calls.push({ fn: 'scrum', body: { action: 'set_story_points', issueId, storyPoints: changes.storyPoints } });
  if (changes.backlogRank !== undefined) calls.push({ fn: 'scrum', body: { action: 'set_backlog_rank', issueId, backlogRank: changes.backlogRank } });
  if (changes.assigneeUserId !== undefined) {
    calls.push({ fn: 'work-item', body: { action: 'setAssignees', issueId, assigneeUserIds: changes.assigneeUserId ? [changes.assigneeUserId] : [] } });
  }
  if (changes.title !== undefined || changes.body !== undefined) {
    calls.push({
      fn: 'work-item',
      body: { action: 'update', issueId, ...(changes.title !== undefined ? { title: changes.title } : {}), ...(changes.body !== undefined ? { body: changes.body } : {}) },
    });
  }
  return calls;
}

/** Changes a draft: every given field is sent (in order) and patched; a failure restores everything. */
export function updateDraftOptions(queryClient: QueryClient) {
  return mutationOptions({
    mutationKey: workWriteKey('draft-write'),
    mutationFn: async ({ issueId, changes }: { issueId: string; changes: DraftChanges }) => {
      for (const call of draftUpdateCalls(issueId, changes)) await invokeWorkFunction(call.fn, call.body);
    },
    onMutate: async ({ issueId, changes }) => {
      await queryClient.cancelQueries({ queryKey: ISSUE_LISTS });
      const snapshot = snapshotIssue(queryClient, issueId);
      const { storyPoints, assigneeUserId, body, ...rest } = changes;
      const patch: Partial<Issue> = { ...rest };
      if (storyPoints !== undefined) patch.points = storyPoints;
      if (assigneeUserId !== undefined) patch.assigneeId = assigneeUserId;
      patchIssueRowInLists<Issue>(queryClient, issueId, patch);
      if (body !== undefined) setDetailBody(queryClient, issueId, body);
      return snapshot;
    },
    onError: (_error, _variables, snapshot) => restoreIssue(queryClient, snapshot),
    onSettled: () => settleIssueWrites(queryClient, 'draft-write'),
  });
}

export function useUpdateDraft() {
  return useMutation(updateDraftOptions(useQueryClient()));
}

export function deleteDraftOptions(queryClient: QueryClient) {
  return mutationOptions({
    mutationKey: workWriteKey('draft-write'),
    mutationFn: ({ issueId }: { issueId: string }) => invokeWorkFunction('work-item', { action: 'delete', issueId }),
    onMutate: async ({ issueId }) => {
      await queryClient.cancelQueries({ queryKey: ISSUE_LISTS });
      const snapshot = snapshotQueries(queryClient, ISSUE_LISTS);
      for (const [key, value] of snapshot) {
        if (Array.isArray(value)) queryClient.setQueryData(key, (value as Issue[]).filter((issue) => issue.issueId !== issueId));
      }
      return snapshot;
    },
    onError: (_error, _variables, snapshot) => snapshot && restoreQueries(queryClient, snapshot),
    onSettled: () => settleIssueWrites(queryClient, 'draft-write'),
  });
}

export function useDeleteDraft() {
  return useMutation(deleteDraftOptions(useQueryClient()));
}

export function publishDraftOptions(queryClient: QueryClient) {
  return mutationOptions({
    mutationKey: workWriteKey('draft-write'),
    mutationFn: ({ draftId, repositoryId, statusKey, sprintId, branchSlug }: { draftId: string; repositoryId: string; statusKey?: string; sprintId?: string; branchSlug?: string }) =>
      invokeWorkFunction('work-item', {
        action: 'publish_draft',
        draftId,
        repositoryId,
        ...(statusKey ? { statusKey } : {}),
        ...(sprintId ? { sprintId } : {}),
        ...(branchSlug ? { branchSlug } : {}),
      }),
    onSettled: () => settleIssueWrites(queryClient, 'draft-write'),
  });
}

export function usePublishDraft() {
  return useMutation(publishDraftOptions(useQueryClient()));
}

export function setIssueAgentOptions(queryClient: QueryClient) {
  return mutationOptions({
    mutationKey: workWriteKey('issue-write'),
    mutationFn: ({ issueId, agentKey }: { issueId: string; agentKey: string | null }) =>
      invokeWorkFunction('work-item', { action: 'setAgent', issueId, agentKey }),
    onSettled: () => settleIssueWrites(queryClient, 'issue-write'),
  });
}

export function useSetIssueAgent() {
  return useMutation(setIssueAgentOptions(useQueryClient()));
}

export type SetupAgentResult =
  | { kind: 'workflow_file'; created: boolean; prUrl: string; prNumber: number }
  | { kind: 'already_configured'; path: string }
  | { kind: 'connect'; connectUrl: string };

/** Sets an agent up on a repository; answers the function's result. */
export function useSetupAgent() {
  return useMutation({
    mutationFn: async ({ repositoryId, agentKey }: { repositoryId: string; agentKey: string }) =>
      (await invokeWorkFunction<SetupAgentResult>('work-item', { action: 'setupAgent', repositoryId, agentKey })) as SetupAgentResult,
  });
}

/** Standard Base64 of some bytes. */
export function toBase64(bytes: Uint8Array): string {
  let text = '';
  const CHUNK = 0x8000;
  for (let i = 0; i < bytes.length; i += CHUNK) text += String.fromCharCode(...bytes.subarray(i, i + CHUNK));
  return btoa(text);
}

export interface AttachmentResult {
  id: string;
  url: string;
  markdown: string;
}

export function useAttachToIssue() {
  return useMutation({
    mutationFn: async ({ issueId, commentId, file }: { issueId: string; commentId?: string; file: File }) =>
      (await invokeWorkFunction<AttachmentResult>('work-item', {
        action: 'attach',
        issueId,
        ...(commentId ? { commentId } : {}),
        fileName: file.name,
        contentType: file.type || 'application/octet-stream',
        contentBase64: toBase64(new Uint8Array(await file.arrayBuffer())),
      })) as AttachmentResult,
  });
}
