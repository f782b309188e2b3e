// The read-only result of a saved view that spans several projects.
import { fetchProjects, fetchWorkspaces, type WorkClient } from '../../app/work/fetchers';
import { fetchIssueRows, searchIssueIds } from '../../app/work/issue-fetchers';
import { issueFromRow, type Issue } from '../../app/work/issues';
import type { Project, Workspace } from '../../app/work/records';
import { filterIssues, sortIssues } from './filters';
import type { SavedView, ScopeDefinition } from './saved-views';

export interface CrossProjectData {
  projects: Project[];
  workspaces: Workspace[];
  issues: Issue[];
  /** The row ids the view's text finds by full-text search; undefined without text. */
  searchIds?: Set<string>;
}

export async function fetchCrossProjectData(client: WorkClient, text: string | undefined): Promise<CrossProjectData> {
  const trimmed = text?.trim() ?? '';
  const [projects, workspaces, rows, searchIds] = await Promise.all([
    fetchProjects(client),
    fetchWorkspaces(client),
    fetchIssueRows(client),
    trimmed ? searchIssueIds(client, trimmed) : Promise.resolve(undefined),
  ]);
  const now = Date.now();
  return { projects, workspaces, issues: rows.map((row) => issueFromRow(row, now)), ...(searchIds ? { searchIds } : {}) };
}

/** The project ids a scope stands for among what the user can reach. */
export function scopeProjectIds(definition: ScopeDefinition, tenantId: string | null, data: Pick<CrossProjectData, 'projects' | 'workspaces'>): Set<string> {
  switch (definition.kind) {
    case 'projects': {
      const wanted = new Set(definition.ids);
      return new Set(data.projects.filter((project) => wanted.has(project.id)).map((project) => project.id));
    }
    case 'tenant': {
      const workspaces = new Set(data.workspaces.filter((workspace) => workspace.tenantId === tenantId).map((workspace) => workspace.id));
      return new Set(data.projects.filter((project) => workspaces.has(project.workspaceId)).map((project) => project.id));
    }
    case 'all-workspaces':
      return new Set(data.projects.map((project) => project.id));
    case 'current':
      return new Set();
  }
}

export type CrossProjectResult =
  | { kind: 'unsupported' }
  | { kind: 'list'; issues: Issue[] }
  | { kind: 'board'; columns: Array<{ statusKey: string; issues: Issue[] }> };

/** The view's issues across its projects: filtered, sorted, and for a board grouped by raw status key. */
export function crossProjectResult(view: SavedView, data: CrossProjectData): CrossProjectResult {
  const definition = view.scopeDefinition;
  if (!definition || definition.kind === 'current' || !view.tenantId) return { kind: 'unsupported' };
  const ids = scopeProjectIds(definition, view.tenantId, data);
  const issues = sortIssues(
    filterIssues(
      data.issues.filter((issue) => ids.has(issue.projectId)),
      view.criteria,
      data.searchIds,
    ),
    view.sort,
  );
  if (view.layout === 'List') return { kind: 'list', issues };
  const columns = new Map<string, Issue[]>();
  for (const issue of issues) {
    const list = columns.get(issue.statusKey);
    if (list) list.push(issue);
    else columns.set(issue.statusKey, [issue]);
  }
  return { kind: 'board', columns: [...columns].map(([statusKey, list]) => ({ statusKey, issues: list })) };
}
