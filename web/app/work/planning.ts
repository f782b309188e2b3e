// Epics, their dependencies and milestones: records, reads and writes with their cache effects.
import { mutationOptions, useMutation, useQuery, useQueryClient, type QueryClient, type QueryKey } from '@tanstack/react-query';
import { invokeWorkFunction } from '../cloud/functions';
import { invalidateAfterLastMutation } from '../query/query-client';
import { restoreQueries, snapshotQueries } from './cache-edits';
import { expectRows, type WorkClient } from './fetchers';
import { syncStateOf, type Issue, type SyncState } from './issues';
import { workKeys, workWriteKey, type WorkWriteKey } from './keys';
import { useIsAuthenticated, workClient } from './session';

const EMPTY: readonly never[] = Object.freeze([]);

export const EPIC_COLORS = ['#5ed0b0', '#38bdf8', '#c084fc', '#f59e42', '#f4655b'] as const;

export interface Epic {
  id: string;
  projectId: string;
  name: string;
  description: string;
  color: string;
  startIso: string | null;
  targetIso: string | null;
  order: number;
  archived: boolean;
  issueIds: string[];
  issueCount: number;
  doneCount: number;
}

export interface EpicRow {
  id: string;
  project_id: string;
  name: string;
  description: string | null;
  color: string;
  start_date: string | null;
  target_date: string | null;
  order: number;
  archived: boolean;
  epic_item: Array<{ issue: { id: string; status_label: string | null } | null }> | null;
}

export function epicFromRow(row: EpicRow): Epic {
  const items = row.epic_item ?? [];
  const visible = items.flatMap((item) => (item.issue ? [item.issue] : []));
  return {
    id: row.id,
    projectId: row.project_id,
    name: row.name,
    description: row.description ?? '',
    color: row.color,
    startIso: row.start_date,
    targetIso: row.target_date,
    order: row.order,
    archived: row.archived,
    issueIds: visible.map((issue) => issue.id),
    issueCount: items.length,
    doneCount: visible.filter((issue) => (issue.status_label || 'backlog') === 'done').length,
  };
}

export interface EpicDependency {
  id: string;
  epicId: string;
  dependsOnEpicId: string;
  projectId: string;
}

export type MilestoneState = 'open' | 'closed';

export interface Milestone {
  id: string;
  title: string;
  description: string;
  dueOn: string | null;
  repositoryId: string;
  state: MilestoneState;
  repo: string;
  projectId: string;
  syncState: SyncState;
  isDraft?: true;
}

export interface MilestoneRow {
  id: string;
  repository_id: string | null;
  project_id: string | null;
  external_id: string | null;
  number: number | null;
  sync_state: string | null;
  title: string;
  description: string | null;
  state: string | null;
  due_on: string | null;
  repository: { name: string; project_id: string | null } | null;
}

export function milestoneFromRow(row: MilestoneRow): Milestone {
  const base = { id: row.id, title: row.title, description: row.description ?? '', dueOn: row.due_on, syncState: syncStateOf(row.sync_state) };
  if (row.external_id === null) {
    return { ...base, repositoryId: '', state: 'open', repo: '', projectId: row.project_id ?? '', isDraft: true };
  }
  return {
    ...base,
    repositoryId: row.repository_id ?? '',
    state: row.state === 'closed' ? 'closed' : 'open',
    repo: row.repository?.name ?? '',
    projectId: row.repository?.project_id ?? '',
  };
}

/** A milestone answer of the functions: linked to the caller's repository when it has an external id. */
export interface MilestoneAnswer {
  id: string;
  externalId: string | null;
  title: string;
  description: string | null;
  state: string | null;
  dueOn: string | null;
}

export function milestoneFromAnswer(answer: MilestoneAnswer, where: { repositoryId: string; repo: string; projectId: string }): Milestone {
  const base = { id: answer.id, title: answer.title, description: answer.description ?? '', dueOn: answer.dueOn, syncState: 'synced' as const };
  if (!answer.externalId) return { ...base, repositoryId: '', state: 'open', repo: '', projectId: where.projectId, isDraft: true };
  return { ...base, ...where, state: answer.state === 'closed' ? 'closed' : 'open' };
}

/** The first epic holding the issue's row id. */
export const epicOfIssue = (epics: readonly Epic[], issue: Pick<Issue, 'issueId'>) => epics.find((epic) => epic.issueIds.includes(issue.issueId));

export function issuesOfEpic(issues: readonly Issue[], epic: Epic): Issue[] {
  const ids = new Set(epic.issueIds);
  return issues.filter((issue) => issue.projectId === epic.projectId && ids.has(issue.issueId));
}

/** The milestones an issue may take: its project's unlinked ones and those of its repository. */
export function milestonesForIssue(milestones: readonly Milestone[], issue: Pick<Issue, 'projectId' | 'repositoryId'>): Milestone[] {
  return milestones.filter((milestone) =>
    milestone.isDraft ? milestone.projectId === issue.projectId : !!issue.repositoryId && milestone.repositoryId === issue.repositoryId,
  );
}

// ---- reads ----

export async function fetchEpics(client: WorkClient): Promise<Epic[]> {
  const rows = await expectRows<EpicRow>(
    'epics',
    client
      .from('epic')
      .select('id, project_id, name, description, color, start_date, target_date, order, archived, epic_item(issue(id, status_label))')
      .eq('archived', false)
      .order('order', { ascending: true }),
  );
  return rows.map(epicFromRow);
}

export async function fetchEpicDependencies(client: WorkClient): Promise<EpicDependency[]> {
  const rows = await expectRows<{ id: string; epic_id: string; depends_on_epic_id: string; epic: { project_id: string } | null }>(
    'epic dependencies',
    client.from('epic_dependency').select('id, epic_id, depends_on_epic_id, epic!epic_dependency_epic_id_fkey(project_id)'),
  );
  return rows.map((row) => ({ id: row.id, epicId: row.epic_id, dependsOnEpicId: row.depends_on_epic_id, projectId: row.epic?.project_id ?? '' }));
}

export async function fetchMilestones(client: WorkClient): Promise<Milestone[]> {
  const rows = await expectRows<MilestoneRow>(
    'milestones',
    client
      .from('milestone')
      .select('id, repository_id, project_id, external_id, number, sync_state, title, description, state, due_on, repository(name, project_id)')
      .order('due_on', { ascending: true, nullsFirst: false }),
  );
  return rows.map(milestoneFromRow);
}

function useNeverStaleList<T>(key: QueryKey, read: () => Promise<T[]>): readonly T[] {
  const signedIn = useIsAuthenticated();
  const query = useQuery({ queryKey: key, queryFn: read, enabled: signedIn, staleTime: Infinity });
  return (query.data ?? EMPTY) as readonly T[];
}

export const useEpics = () => useNeverStaleList(workKeys.epics(), () => fetchEpics(workClient()));
export const useEpicDependencies = () => useNeverStaleList(workKeys.epicDependencies(), () => fetchEpicDependencies(workClient()));
export const useMilestones = () => useNeverStaleList(workKeys.milestones(), () => fetchMilestones(workClient()));

// ---- writes ----

function editList<T>(client: QueryClient, prefix: QueryKey, edit: (list: T[]) => T[]): void {
  for (const [key, value] of client.getQueriesData<T[]>({ queryKey: prefix })) {
    if (Array.isArray(value)) client.setQueryData(key, edit(value));
  }
}

interface ListWrite<V, R> {
  mutationKey: WorkWriteKey;
  list: QueryKey;
  settle: readonly QueryKey[];
  call(variables: V): Promise<R>;
  optimistic?(client: QueryClient, variables: V): void;
  onSuccess?(client: QueryClient, result: R, variables: V): void;
}

/** A write with an optimistic edit of one cached list, undone on failure, settled by its key. */
export function listWriteOptions<V, R>(queryClient: QueryClient, options: ListWrite<V, R>) {
  return mutationOptions({
    mutationKey: workWriteKey(options.mutationKey),
    mutationFn: options.call,
    onMutate: async (variables: V) => {
      await queryClient.cancelQueries({ queryKey: options.list });
      const snapshot = snapshotQueries(queryClient, options.list);
      options.optimistic?.(queryClient, variables);
      return snapshot;
    },
    onError: (_error, _variables, snapshot) => snapshot && restoreQueries(queryClient, snapshot),
    onSuccess: (result, variables) => options.onSuccess?.(queryClient, result, variables),
    onSettled: () => invalidateAfterLastMutation(queryClient, workWriteKey(options.mutationKey), options.settle),
  });
}

function useListWrite<V, R>(options: ListWrite<V, R>) {
  return useMutation(listWriteOptions(useQueryClient(), options));
}

const EPICS = workKeys.epics();
const DEPENDENCIES = workKeys.epicDependencies();
const MILESTONES = workKeys.milestones();

export interface NewEpic {
  projectId: string;
  name: string;
  description: string;
  color: string;
  startDate: string | null;
  targetDate: string | null;
  order: number;
  optimistic?: Epic;
}

export function useCreateEpic() {
  return useListWrite<NewEpic, unknown>({
    mutationKey: 'epic-write',
    list: EPICS,
    settle: [EPICS],
    call: ({ optimistic: _optimistic, ...fields }) => invokeWorkFunction('scrum', { action: 'create_epic', ...fields }),
    optimistic: (client, { optimistic }) => {
      if (optimistic) client.setQueryData<Epic[]>(EPICS, (list) => [...(list ?? []), optimistic]);
    },
  });
}

export interface EpicChanges {
  name?: string;
  description?: string;
  color?: string;
  startDate?: string | null;
  targetDate?: string | null;
  order?: number;
  archived?: boolean;
}

export function useUpdateEpic() {
  return useListWrite<{ epicId: string } & EpicChanges, unknown>({
    mutationKey: 'epic-write',
    list: EPICS,
    settle: [EPICS],
    call: ({ epicId, ...changes }) =>
      invokeWorkFunction('scrum', { action: 'update_epic', epicId, ...Object.fromEntries(Object.entries(changes).filter(([, v]) => v !== undefined)) }),
    optimistic: (client, { epicId, name, color, startDate, targetDate, order, archived }) =>
      editList<Epic>(client, EPICS, (list) =>
        list.map((epic) =>
          epic.id !== epicId
            ? epic
            : {
                ...epic,
                ...(name !== undefined ? { name } : {}),
                ...(color !== undefined ? { color } : {}),
                ...(startDate !== undefined ? { startIso: startDate } : {}),
                ...(targetDate !== undefined ? { targetIso: targetDate } : {}),
                ...(order !== undefined ? { order } : {}),
                ...(archived !== undefined ? { archived } : {}),
              },
        ),
      ),
  });
}

export function useAssignEpicItem() {
  return useListWrite<{ epicId: string; issueId: string }, unknown>({
    mutationKey: 'epic-write',
    list: EPICS,
    settle: [EPICS],
    call: ({ epicId, issueId }) => invokeWorkFunction('scrum', { action: 'assign_epic_item', epicId, issueId }),
    optimistic: (client, { epicId, issueId }) =>
      editList<Epic>(client, EPICS, (list) =>
        list.map((epic) =>
          epic.id === epicId && !epic.issueIds.includes(issueId)
            ? { ...epic, issueIds: [...epic.issueIds, issueId], issueCount: epic.issueCount + 1 }
            : epic,
        ),
      ),
  });
}

export function useRemoveEpicItem() {
  return useListWrite<{ epicId: string; issueId: string }, unknown>({
    mutationKey: 'epic-write',
    list: EPICS,
    settle: [EPICS],
    call: ({ epicId, issueId }) => invokeWorkFunction('scrum', { action: 'remove_epic_item', epicId, issueId }),
    optimistic: (client, { epicId, issueId }) =>
      editList<Epic>(client, EPICS, (list) =>
        list.map((epic) =>
          epic.id === epicId && epic.issueIds.includes(issueId)
            ? { ...epic, issueIds: epic.issueIds.filter((id) => id !== issueId), issueCount: Math.max(0, epic.issueCount - 1) }
            : epic,
        ),
      ),
  });
}

export function useAddEpicDependency() {
  return useListWrite<{ epicId: string; dependsOnEpicId: string; projectId?: string }, unknown>({
    mutationKey: 'epic-dependency-write',
    list: DEPENDENCIES,
    settle: [DEPENDENCIES],
    call: ({ epicId, dependsOnEpicId }) => invokeWorkFunction('scrum', { action: 'add_epic_dependency', epicId, dependsOnEpicId }),
    optimistic: (client, { epicId, dependsOnEpicId, projectId }) =>
      client.setQueryData<EpicDependency[]>(DEPENDENCIES, (list = []) =>
        list.some((dependency) => dependency.epicId === epicId && dependency.dependsOnEpicId === dependsOnEpicId)
          ? list
          : [...list, { id: `optimistic:${epicId}:${dependsOnEpicId}`, epicId, dependsOnEpicId, projectId: projectId ?? '' }],
      ),
  });
}

export function useRemoveEpicDependency() {
  return useListWrite<{ epicId: string; dependsOnEpicId: string }, unknown>({
    mutationKey: 'epic-dependency-write',
    list: DEPENDENCIES,
    settle: [DEPENDENCIES],
    call: ({ epicId, dependsOnEpicId }) => invokeWorkFunction('scrum', { action: 'remove_epic_dependency', epicId, dependsOnEpicId }),
    optimistic: (client, { epicId, dependsOnEpicId }) =>
      editList<EpicDependency>(client, DEPENDENCIES, (list) =>
        list.filter((dependency) => !(dependency.epicId === epicId && dependency.dependsOnEpicId === dependsOnEpicId)),
      ),
  });
}

/** Where a milestone answer lands: the repository the caller chose, its name and project. */
export interface MilestonePlace {
  repositoryId: string;
  repo: string;
  projectId: string;
}

/** Puts the record in the place of the first of those ids (and its own), dropping the others. */
function replaceMilestone(client: QueryClient, ids: readonly string[], record: Milestone): void {
  const drop = new Set([...ids, record.id]);
  editList<Milestone>(client, MILESTONES, (list) => {
    const at = list.findIndex((milestone) => drop.has(milestone.id));
    const rest = list.filter((milestone) => !drop.has(milestone.id));
    rest.splice(at === -1 ? rest.length : at, 0, record);
    return rest;
  });
}

export interface NewMilestone {
  projectId: string;
  repositoryId?: string;
  title: string;
  description?: string;
  dueOn?: string;
  place: MilestonePlace;
  optimistic?: Milestone;
}

export function useCreateMilestone() {
  return useListWrite<NewMilestone, Milestone | undefined>({
    mutationKey: 'milestone-write',
    list: MILESTONES,
    settle: [MILESTONES],
    call: async ({ projectId, repositoryId, title, description, dueOn, place }) => {
      const answer = await invokeWorkFunction<{ milestone: MilestoneAnswer }>('work-item', {
        action: 'createMilestone',
        projectId,
        ...(repositoryId ? { repositoryId } : {}),
        title,
        ...(description ? { description } : {}),
        ...(dueOn ? { dueOn } : {}),
      });
      return answer?.milestone ? milestoneFromAnswer(answer.milestone, place) : undefined;
    },
    optimistic: (client, { optimistic }) => {
      if (optimistic) client.setQueryData<Milestone[]>(MILESTONES, (list) => [...(list ?? []), optimistic]);
    },
    onSuccess: (client, record, { optimistic }) => {
      if (record) replaceMilestone(client, [optimistic?.id ?? '', record.id], record);
    },
  });
}

export interface MilestoneChanges {
  title?: string;
  description?: string;
  dueOn?: string | null;
  state?: MilestoneState;
}

export function useUpdateMilestone() {
  return useListWrite<{ milestoneId: string } & MilestoneChanges, MilestoneAnswer | undefined>({
    mutationKey: 'milestone-write',
    list: MILESTONES,
    settle: [MILESTONES],
    call: async ({ milestoneId, ...changes }) =>
      (
        await invokeWorkFunction<{ milestone: MilestoneAnswer }>('work-item', {
          action: 'updateMilestone',
          milestoneId,
          ...Object.fromEntries(Object.entries(changes).filter(([, value]) => value !== undefined)),
        })
      )?.milestone,
    optimistic: (client, { milestoneId, ...changes }) =>
      editList<Milestone>(client, MILESTONES, (list) =>
        list.map((milestone) =>
          milestone.id !== milestoneId
            ? milestone
            : { ...milestone, ...Object.fromEntries(Object.entries(changes).filter(([, value]) => value !== undefined)) },
        ),
      ),
    onSuccess: (client, answer, { milestoneId }) => {
      if (!answer) return;
      editList<Milestone>(client, MILESTONES, (list) =>
        list.map((milestone) =>
          milestone.id !== milestoneId
            ? milestone
            : {
                ...milestone,
                title: answer.title,
                description: answer.description ?? '',
                state: milestone.isDraft ? 'open' : answer.state === 'closed' ? 'closed' : 'open',
                dueOn: answer.dueOn,
              },
        ),
      );
    },
  });
}

export function deleteMilestoneOptions(queryClient: QueryClient) {
  return mutationOptions({
    mutationKey: workWriteKey('milestone-write'),
    mutationFn: ({ milestoneId }: { milestoneId: string }) => invokeWorkFunction('work-item', { action: 'deleteMilestone', milestoneId }),
    onMutate: async ({ milestoneId }) => {
      await queryClient.cancelQueries({ queryKey: MILESTONES });
      await queryClient.cancelQueries({ queryKey: workKeys.issues() });
      const snapshot = [...snapshotQueries(queryClient, MILESTONES), ...snapshotQueries(queryClient, ['work', 'issues'])];
      editList<Milestone>(queryClient, MILESTONES, (list) => list.filter((milestone) => milestone.id !== milestoneId));
      editList<Issue>(queryClient, ['work', 'issues'], (list) =>
        list.map((issue) => (issue.milestoneId === milestoneId ? { ...issue, milestoneId: null } : issue)),
      );
      return snapshot;
    },
    onError: (_error, _variables, snapshot) => snapshot && restoreQueries(queryClient, snapshot),
    onSettled: () => invalidateAfterLastMutation(queryClient, workWriteKey('milestone-write'), [MILESTONES, workKeys.issues()]),
  });
}

export function useDeleteMilestone() {
  return useMutation(deleteMilestoneOptions(useQueryClient()));
}

export function useBindMilestone() {
  return useListWrite<{ milestoneId: string; repositoryId: string; place: MilestonePlace }, Milestone | undefined>({
    mutationKey: 'milestone-write',
    list: MILESTONES,
    settle: [MILESTONES],
    call: async ({ milestoneId, repositoryId, place }) => {
      const answer = await invokeWorkFunction<{ milestone: MilestoneAnswer }>('work-item', { action: 'bindMilestone', milestoneId, repositoryId });
      return answer?.milestone ? milestoneFromAnswer(answer.milestone, place) : undefined;
    },
    onSuccess: (client, record, { milestoneId }) => {
      if (record) replaceMilestone(client, [milestoneId], record);
    },
  });
}

export function useMoveMilestone() {
  return useListWrite<{ milestoneId: string; targetRepositoryId: string; place: MilestonePlace }, Milestone | undefined>({
    mutationKey: 'milestone-write',
    list: MILESTONES,
    settle: [MILESTONES],
    call: async ({ milestoneId, targetRepositoryId, place }) => {
      const answer = await invokeWorkFunction<{ milestone: MilestoneAnswer }>('work-item', { action: 'moveMilestone', milestoneId, targetRepositoryId });
      return answer?.milestone ? milestoneFromAnswer(answer.milestone, place) : undefined;
    },
    optimistic: (client, { milestoneId, place }) =>
      editList<Milestone>(client, MILESTONES, (list) =>
        list.map((milestone) => (milestone.id === milestoneId ? { ...milestone, repositoryId: place.repositoryId, repo: place.repo } : milestone)),
      ),
    onSuccess: (client, record, { milestoneId }) => {
      if (record) replaceMilestone(client, [milestoneId], record);
    },
  });
}
