// Reads and writes of sprints: completed sprints, velocity, and creating and moving sprints with
// their optimistic edits of the open-sprint list.
import { useMutation, useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { invokeWorkFunction } from '../cloud/functions';
import { expectRows, type WorkClient } from './fetchers';
import { SPRINT_COLUMNS } from './issue-fetchers';
import { workKeys } from './keys';
import { listWriteOptions } from './planning';
import { useIsAuthenticated, workClient } from './session';
import {
  completedSprintFromRow,
  sortCompletedSprints,
  velocityOf,
  type CompletedSprint,
  type SprintRow,
  type SprintSummary,
} from './sprints';

const EMPTY: readonly CompletedSprint[] = Object.freeze([]);
const SPRINTS = workKeys.sprints();
const SETTLE = [SPRINTS, workKeys.issues(), workKeys.completedSprints(), workKeys.velocityScopes()] as const;

export async function fetchCompletedSprints(client: WorkClient): Promise<CompletedSprint[]> {
  const rows = await expectRows<SprintRow>(
    'completed sprints',
    client.from('sprint').select(SPRINT_COLUMNS).eq('state', 'completed').order('created_at', { ascending: true }),
  );
  return sortCompletedSprints(rows.map(completedSprintFromRow));
}

export function useCompletedSprints(): readonly CompletedSprint[] {
  const signedIn = useIsAuthenticated();
  const query = useQuery({
    queryKey: workKeys.completedSprints(),
    queryFn: () => fetchCompletedSprints(workClient()),
    enabled: signedIn,
    staleTime: Infinity,
  });
  return query.data ?? EMPTY;
}

/** The project's velocity, or null before any sprint delivered points. */
export function useVelocity(projectId: string | null | undefined): number | null {
  const signedIn = useIsAuthenticated();
  const query = useQuery({
    queryKey: workKeys.velocity(projectId ?? undefined),
    queryFn: async () => velocityOf(await fetchCompletedSprints(workClient()), projectId!),
    enabled: signedIn && !!projectId,
    staleTime: Infinity,
  });
  return query.data ?? null;
}

export interface NewSprint {
  projectId: string;
  name: string;
  goal: string;
  /** Midnight UTC timestamps. */
  startDate: string;
  endDate: string;
  optimistic?: SprintSummary;
}

export function createSprintOptions(queryClient: QueryClient) {
  return listWriteOptions<NewSprint, unknown>(queryClient, {
    mutationKey: 'sprint-write',
    list: SPRINTS,
    settle: SETTLE,
    call: ({ optimistic: _optimistic, ...fields }) => invokeWorkFunction('scrum', { action: 'create_sprint', ...fields }),
    optimistic: (client, { optimistic }) => {
      if (optimistic) client.setQueryData<SprintSummary[]>(SPRINTS, (list) => [...(list ?? []), optimistic]);
    },
  });
}

export const useCreateSprint = () => useMutation(createSprintOptions(useQueryClient()));

export interface SprintTransition {
  sprintId: string;
  state: 'active' | 'completed';
}

export function transitionSprintOptions(queryClient: QueryClient) {
  return listWriteOptions<SprintTransition, unknown>(queryClient, {
    mutationKey: 'sprint-write',
    list: SPRINTS,
    settle: SETTLE,
    call: (fields) => invokeWorkFunction('scrum', { action: 'transition_sprint', ...fields }),
    optimistic: (client, { sprintId, state }) => {
      client.setQueryData<SprintSummary[]>(SPRINTS, (list) =>
        state === 'completed'
          ? (list ?? []).filter((sprint) => sprint.id !== sprintId)
          : (list ?? []).map((sprint) => (sprint.id === sprintId ? { ...sprint, slot: 'active' } : sprint)));
    },
  });
}

export const useTransitionSprint = () => useMutation(transitionSprintOptions(useQueryClient()));
