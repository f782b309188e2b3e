// Saved views: the stored rows, their parsing into criteria, sort and scope, and their reads and writes.
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { colorForId } from '../../app/work/colors';
import { expectRows, type WorkClient } from '../../app/work/fetchers';
import { LABEL_PALETTE, PRIORITIES, type PriorityKey } from '../../app/work/issues';
import { workKeys } from '../../app/work/keys';
import { readAsUser } from '../../app/work/shared-reads';
import { useSessionUser, workClient } from '../../app/work/session';
import { logger } from '../../app/log/logger';
import { SORT_DIRS, SORT_FIELDS, storedCriteria, type IssueCriteria, type IssueSort, type SortDir, type SortField } from './filters';

export interface SavedViewRow {
  id: string;
  tenant_id: string | null;
  name: string;
  layout: string;
  scope: unknown;
  filter: unknown;
  sort: unknown;
}

export type ScopeDefinition =
  | { kind: 'current' }
  | { kind: 'all-workspaces' }
  | { kind: 'tenant' }
  | { kind: 'projects'; ids: string[] };

export type ViewLayout = 'Board' | 'List';

export interface SavedView {
  id: string;
  name: string;
  tenantId: string | null;
  glyph: string;
  color: string;
  layout: ViewLayout;
  scope: string;
  scopeDefinition: ScopeDefinition | null;
  scopeSupported: boolean;
  scopeProjectId?: string;
  criteria: IssueCriteria;
  sort: IssueSort;
}

const VIEW_GLYPHS = ['◷', '✦', '◎', '▲'] as const;
const MAX_SCOPE_PROJECTS = 1000;
const SCOPE_ID = /^[A-Za-z0-9_-]{1,128}$/;
const PRIORITY_KEYS = new Set<string>(PRIORITIES.map((priority) => priority.key));

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);

/** What a stored scope stands for; null when this build cannot tell. */
export function parseScope(scope: unknown): ScopeDefinition | null {
  if (!isRecord(scope)) return null;
  const keys = Object.keys(scope);
  if (keys.length === 0) return { kind: 'current' };
  if (keys.length !== 1) return null;
  const [key] = keys;
  const value = scope[key];
  if (key === 'allWorkspaces') return value === true ? { kind: 'all-workspaces' } : null;
  if (key === 'tenant') return value === true ? { kind: 'tenant' } : null;
  if (key !== 'projects' || !Array.isArray(value)) return null;
  if (value.length < 1 || value.length > MAX_SCOPE_PROJECTS) return null;
  if (!value.every((id) => typeof id === 'string' && SCOPE_ID.test(id))) return null;
  const ids = value as string[];
  return new Set(ids).size === ids.length ? { kind: 'projects', ids } : null;
}

/** "scope: " and the scope's text values (lists flattened), or "scope: all". */
export function scopeText(scope: unknown): string {
  const values: string[] = [];
  if (isRecord(scope)) {
    for (const value of Object.values(scope)) {
      for (const entry of Array.isArray(value) ? value : [value]) if (typeof entry === 'string') values.push(entry);
    }
  }
  return values.length ? `scope: ${values.join(', ')}` : 'scope: all';
}

/** The scope as shown on a card: the names of the projects it lists (an unknown one by its id). */
export function scopeLabel(view: Pick<SavedView, 'scope' | 'scopeDefinition'>, projects: readonly { id: string; name: string }[]): string {
  if (view.scopeDefinition?.kind !== 'projects') return view.scope;
  const names = new Map(projects.map((project) => [project.id, project.name]));
  return `scope: ${view.scopeDefinition.ids.map((id) => names.get(id) ?? id).join(', ')}`;
}

const strings = (value: unknown): string[] => (Array.isArray(value) ? value.filter((entry): entry is string => typeof entry === 'string') : []);

export function parseCriteria(filter: unknown): IssueCriteria {
  if (!isRecord(filter)) return {};
  const criteria: IssueCriteria = {};
  const status = strings(filter.status);
  if (status.length) criteria.status = status;
  const priority = strings(filter.priority).filter((key): key is PriorityKey => PRIORITY_KEYS.has(key));
  if (priority.length) criteria.priority = priority;
  const assignee = Array.isArray(filter.assignee) ? filter.assignee.filter((entry): entry is string | null => entry === null || typeof entry === 'string') : [];
  if (assignee.length) criteria.assignee = assignee;
  const labels = strings(filter.labels);
  if (labels.length) criteria.labels = labels;
  if (typeof filter.text === 'string' && filter.text.trim() !== '') criteria.text = filter.text;
  return criteria;
}

export function parseSort(sort: unknown): IssueSort {
  const first: unknown = Array.isArray(sort) ? sort[0] : sort;
  if (!isRecord(first)) return null;
  const { field, dir } = first;
  if (!SORT_FIELDS.includes(field as SortField) || !SORT_DIRS.includes(dir as SortDir)) return null;
  return { field: field as SortField, dir: dir as SortDir };
}

export function savedViewFromRow(row: SavedViewRow): SavedView {
  const scopeDefinition = parseScope(row.scope);
  const single = scopeDefinition?.kind === 'projects' && scopeDefinition.ids.length === 1 ? scopeDefinition.ids[0] : undefined;
  return {
    id: row.id,
    name: row.name,
    tenantId: row.tenant_id,
    glyph: colorForId(row.id, VIEW_GLYPHS),
    color: colorForId(row.id, LABEL_PALETTE),
    layout: row.layout === 'board' ? 'Board' : 'List',
    scope: scopeText(row.scope),
    scopeDefinition,
    scopeSupported: scopeDefinition?.kind === 'current' || single !== undefined,
    ...(single !== undefined ? { scopeProjectId: single } : {}),
    criteria: parseCriteria(row.filter),
    sort: parseSort(row.sort),
  };
}

/** Whether a view spans several projects (shown as the read-only cross-project result). */
export const spansProjects = (definition: ScopeDefinition | null) =>
  definition !== null && (definition.kind === 'tenant' || definition.kind === 'all-workspaces' || (definition.kind === 'projects' && definition.ids.length > 1));

export async function fetchSavedViews(client: WorkClient): Promise<SavedView[]> {
  const rows = await expectRows<SavedViewRow>(
    'saved views',
    client.from('saved_view').select('id, tenant_id, name, layout, scope, filter, sort').order('created_at', { ascending: true }),
  );
  return rows.map(savedViewFromRow);
}

export function useSavedViews() {
  const user = useSessionUser();
  const query = useQuery({ queryKey: workKeys.savedViews(user?.id), queryFn: () => fetchSavedViews(workClient()), enabled: user !== null });
  return { views: query.data ?? [], isLoading: query.isLoading, error: query.error };
}

/** The user's views read afresh (never from cache), failing when the signed-in user changes meanwhile. */
export function useFreshSavedViews() {
  const user = useSessionUser();
  return useQuery({
    queryKey: [...workKeys.savedViews(user?.id), 'fresh'],
    queryFn: () => {
      const client = workClient();
      return readAsUser(client, user?.id ?? '', () => fetchSavedViews(client));
    },
    enabled: user !== null,
    staleTime: 0,
    gcTime: 0,
    refetchOnMount: 'always',
    retry: false,
  });
}

export interface NewSavedView {
  tenantId: string;
  name: string;
  path: string;
  projectId: string;
  criteria: IssueCriteria;
  sort: IssueSort;
}

/** The row inserted for a new view, owned by the signed-in user. */
export function savedViewInsert(view: NewSavedView, ownerId: string) {
  return {
    tenant_id: view.tenantId,
    owner_id: ownerId,
    name: view.name.trim(),
    layout: view.path.startsWith('/board') ? 'board' : 'list',
    filter: storedCriteria(view.criteria),
    sort: view.sort ? [view.sort] : [],
    scope: { projects: [view.projectId] },
  };
}

export async function insertSavedView(client: WorkClient, view: NewSavedView): Promise<string> {
  const { data: session, error: sessionError } = await client.auth.getSession();
  const ownerId = session.session?.user.id;
  if (sessionError || !ownerId) {
    logger.error('[features/work-write] saved view insert: not authenticated:', { error: sessionError?.message ?? 'no session' });
    throw new Error('You must be signed in to save a view');
  }
  const { data, error } = await client.from('saved_view').insert(savedViewInsert(view, ownerId)).select('id').single<{ id: string }>();
  if (error) throw new Error(`Failed to save view: ${error.message}`);
  return data.id;
}

export async function deleteSavedView(client: WorkClient, id: string): Promise<void> {
  const { error } = await client.from('saved_view').delete().eq('id', id);
  if (error) throw new Error(`Failed to delete view: ${error.message}`);
}

export function useInsertSavedView() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: (view: NewSavedView) => insertSavedView(workClient(), view),
    onSettled: () => queryClient.invalidateQueries({ queryKey: workKeys.savedViews() }),
  });
}

export function useDeleteSavedView() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: (id: string) => deleteSavedView(workClient(), id),
    onSettled: () => queryClient.invalidateQueries({ queryKey: workKeys.savedViews() }),
  });
}
