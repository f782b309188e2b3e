import type { SupabaseClient } from '@supabase/supabase-js';
import { getSupabaseClient } from '../../app/cloud/client';
import { requestRepoToken } from '../../app/cloud/functions';
import { errorMessage } from '../../app/desktop/bridge';
import { resolveVault } from '../../app/vaults/store';

export interface ProjectDocsVault {
  repositoryId: string;
  vaultName: string;
}

export interface VaultResolver {
  /** The vault name of a repository, resolved once per page life. */
  vaultForRepository(repositoryId: string): Promise<string>;
  /** The docs repository of a project and its vault, resolved once per page life. */
  docsVaultForProject(projectId: string): Promise<ProjectDocsVault>;
}

export interface VaultResolverOptions {
  client?: () => SupabaseClient;
  requestToken?: typeof requestRepoToken;
  resolve?: typeof resolveVault;
}

interface RepositoryRow {
  id: string;
  name: string;
  is_docs: boolean;
  default_branch: string | null;
  workspace: { name: string } | { name: string }[];
}

const COLUMNS = 'id, name, is_docs, default_branch, workspace!inner(name)';

function ownerOf(row: RepositoryRow): string {
  return Array.isArray(row.workspace) ? (row.workspace[0]?.name ?? '') : row.workspace.name;
}

/**
 * Memoises a promise per key; a rejected one is dropped so the next call
 * tries again, a fulfilled one stays for the page life.
 */
function memo<T>(map: Map<string, Promise<T>>, key: string, make: () => Promise<T>): Promise<T> {
  const known = map.get(key);
  if (known) return known;
  const pending = make();
  map.set(key, pending);
  pending.catch(() => {
    if (map.get(key) === pending) map.delete(key);
  });
  return pending;
}

/** Finds or creates the local vault of a repository or of a project's docs repository. */
export function createVaultResolver(options: VaultResolverOptions = {}): VaultResolver {
  const client = options.client ?? getSupabaseClient;
  const requestToken = options.requestToken ?? requestRepoToken;
  const resolve = options.resolve ?? resolveVault;
  const byRepository = new Map<string, Promise<string>>();
  const byProject = new Map<string, Promise<ProjectDocsVault>>();

  async function loadRow(filter: { repositoryId: string } | { projectId: string }): Promise<RepositoryRow | null> {
    let query = client().from('repository').select(COLUMNS);
    query = 'repositoryId' in filter ? query.eq('id', filter.repositoryId) : query.eq('project_id', filter.projectId).eq('is_docs', true);
    const { data, error } = await query.limit(1);
    if (error) {
      console.error('[local-docs] repository metadata load failed:', error);
      throw new Error(errorMessage(error));
    }
    return ((data ?? []) as unknown as RepositoryRow[])[0] ?? null;
  }

  async function prepare(row: RepositoryRow): Promise<string> {
    const owner = ownerOf(row);
    let token: string | null = null;
    try {
      token = (await requestToken({ owner, scope: 'docs' }))?.token ?? null;
    } catch (failure) {
      console.warn('[local-docs] repo token unavailable; falling back to local git auth:', failure);
    }
    return resolve(owner, row.name, row.default_branch ?? 'main', token);
  }

  const vaultForRepository = (repositoryId: string) =>
    memo(byRepository, repositoryId, async () => {
      const row = await loadRow({ repositoryId });
      if (!row) throw new Error(`repository not found: ${repositoryId}`);
      return prepare(row);
    });

  const docsVaultForProject = (projectId: string) =>
    memo(byProject, projectId, async () => {
      const row = await loadRow({ projectId });
      if (!row) throw new Error(`project has no docs repository: ${projectId}`);
      const vaultName = await memo(byRepository, row.id, () => prepare(row));
      return { repositoryId: row.id, vaultName };
    });

  return { vaultForRepository, docsVaultForProject };
}
