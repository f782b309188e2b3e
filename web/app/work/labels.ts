// Repository labels, listed and managed through the git host.
import { mutationOptions, useMutation, useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { invokeWorkFunction } from '../cloud/functions';
import { fallbackLabelColor } from './issues';
import { workKeys } from './keys';
import { useIsAuthenticated } from './session';

export interface RepoLabel {
  name: string;
  color: string;
  description: string;
}

export const LABEL_SWATCHES = [
  '#d73a4a', '#e99695', '#fbca04', '#0e8a16', '#c2e0c6', '#006b75', '#1d76db', '#0075ca', '#5319e7', '#b60205', '#d876e3', '#bfd4f2',
] as const;

const HEX = /^#?([0-9a-f]{3}|[0-9a-f]{6})$/i;

/** A label's colour for display: the provider's hex with "#" added, else the palette colour of its name. */
export function labelColor(name: string, color: string | null | undefined): string {
  const match = color ? HEX.exec(color.trim()) : null;
  return match ? `#${match[1]}` : fallbackLabelColor(name);
}

/** Labels whose lower-cased name or description contains the trimmed, lower-cased filter. */
export function filterLabels<T extends { name: string; description?: string }>(labels: readonly T[], filter: string): T[] {
  const needle = filter.trim().toLowerCase();
  if (!needle) return [...labels];
  return labels.filter((label) => label.name.toLowerCase().includes(needle) || (label.description ?? '').toLowerCase().includes(needle));
}

export const LABEL_REFRESH_DELAY_MS = 15_000;
const labelRefreshTimers = new WeakMap<QueryClient, ReturnType<typeof setTimeout>>();

/**
 * The host rewrites its issues' labels after the label itself: the issues and their details are
 * read again 15 s after the last label change (one timer per query client).
 */
export function scheduleLabelRefresh(client: QueryClient): void {
  clearTimeout(labelRefreshTimers.get(client));
  labelRefreshTimers.set(
    client,
    setTimeout(() => {
      labelRefreshTimers.delete(client);
      void client.invalidateQueries({ queryKey: workKeys.issues() });
      void client.invalidateQueries({ queryKey: workKeys.issueDetails() });
    }, LABEL_REFRESH_DELAY_MS),
  );
}

export function useRepoLabels(repositoryId: string | undefined) {
  const signedIn = useIsAuthenticated();
  const query = useQuery({
    queryKey: workKeys.repoLabels(repositoryId ?? ''),
    queryFn: async () => (await invokeWorkFunction<{ labels?: RepoLabel[] }>('work-item', { action: 'listLabels', repositoryId }))?.labels ?? [],
    enabled: signedIn && !!repositoryId,
    staleTime: 5 * 60_000,
  });
  return { labels: query.data ?? [], isLoading: query.isLoading, error: query.error };
}

export function createLabelOptions(queryClient: QueryClient) {
  return mutationOptions({
    mutationFn: async ({ repositoryId, name, color, description }: { repositoryId: string; name: string; color: string; description?: string }) =>
      (await invokeWorkFunction<{ label: RepoLabel }>('work-item', {
        action: 'createLabel',
        repositoryId,
        name,
        color,
        ...(description !== undefined ? { description } : {}),
      }))?.label,
    onSuccess: (_label, { repositoryId }) => void queryClient.invalidateQueries({ queryKey: workKeys.repoLabels(repositoryId) }),
  });
}

export function useCreateLabel() {
  return useMutation(createLabelOptions(useQueryClient()));
}

export function updateLabelOptions(queryClient: QueryClient) {
  return mutationOptions({
    mutationFn: async ({ repositoryId, name, newName, color, description }: { repositoryId: string; name: string; newName?: string; color?: string; description?: string }) =>
      (await invokeWorkFunction<{ label: RepoLabel }>('work-item', {
        action: 'updateLabel',
        repositoryId,
        name,
        ...(newName !== undefined ? { newName } : {}),
        ...(color !== undefined ? { color } : {}),
        ...(description !== undefined ? { description } : {}),
      }))?.label,
    onSuccess: (_label, { repositoryId }) => {
      void queryClient.invalidateQueries({ queryKey: workKeys.repoLabels(repositoryId) });
      scheduleLabelRefresh(queryClient);
    },
  });
}

export function useUpdateLabel() {
  return useMutation(updateLabelOptions(useQueryClient()));
}

export function deleteLabelOptions(queryClient: QueryClient) {
  return mutationOptions({
    mutationFn: ({ repositoryId, name }: { repositoryId: string; name: string }) => invokeWorkFunction('work-item', { action: 'deleteLabel', repositoryId, name }),
    onSuccess: (_result, { repositoryId }) => {
      void queryClient.invalidateQueries({ queryKey: workKeys.repoLabels(repositoryId) });
      scheduleLabelRefresh(queryClient);
    },
  });
}

export function useDeleteLabel() {
  return useMutation(deleteLabelOptions(useQueryClient()));
}

