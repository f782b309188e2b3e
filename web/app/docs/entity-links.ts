import { useQuery } from '@tanstack/react-query';
import { getSupabaseClient } from '../cloud/client';
import { expectRows } from '../work/fetchers';
import { workKeys } from '../work/keys';
import { useIsAuthenticated } from '../work/session';

// The links the cloud records between a project's documents, issues, pull
// requests, code, branches, commits, milestones, sprints and releases. The
// client reads them; it never writes them.

export interface EntityLinkRow {
  source_kind: string;
  source_ref: string;
  target_kind: string;
  target_ref: string;
  origin: string | null;
}

export async function fetchEntityLinks(projectId: string): Promise<EntityLinkRow[]> {
  return expectRows<EntityLinkRow>(
    'entity links',
    getSupabaseClient().from('entity_link').select('source_kind, source_ref, target_kind, target_ref, origin').eq('project_id', projectId).order('created_at', { ascending: true }),
  );
}

const EMPTY: readonly EntityLinkRow[] = Object.freeze([]);

/** The project's entity links; empty while loading, signed out or without a project. */
export function useEntityLinks(projectId: string | undefined | null): readonly EntityLinkRow[] {
  const signedIn = useIsAuthenticated();
  const query = useQuery({
    queryKey: workKeys.entityLinks(projectId),
    queryFn: () => fetchEntityLinks(projectId as string),
    enabled: signedIn && Boolean(projectId),
  });
  return query.data ?? EMPTY;
}
