import { useQuery } from '@tanstack/react-query';
import type { SupabaseClient } from '@supabase/supabase-js';
import { useMemo } from 'react';
import { getSupabaseClient } from '../cloud/client';
import { workKeys } from '../work/keys';
import { useIsAuthenticated } from '../work/session';
import { isMarkdownDocPath } from './paths';
import { getDocSource, type DocEntry } from './source';

// The reads of the document list and of a project's canvases that the shell
// and several areas share. Each query calls the installed document source at
// call time, so the same hooks serve local and cloud projects.

/** The one empty list disabled hooks return. */
export const EMPTY_DOCS: readonly never[] = Object.freeze([]);

export const canvasKeys = {
  project: (projectId: string | undefined | null) => ['canvas', 'project', projectId || 'all'] as const,
};

function useDocsQuery(projectId: string | undefined | null, fetch = true) {
  const signedIn = useIsAuthenticated();
  return useQuery({
    queryKey: workKeys.docs(projectId),
    queryFn: () => getDocSource().listDocEntries(projectId as string),
    enabled: fetch && signedIn && Boolean(projectId),
  });
}

/**
 * The project's files (documents, canvases listed by the source, attachments, folder markers), by path.
 * With `fetch` false only what the window already holds is read.
 */
export function useDocs(projectId: string | undefined | null, fetch = true): readonly DocEntry[] {
  return (useDocsQuery(projectId, fetch).data ?? EMPTY_DOCS) as readonly DocEntry[];
}

/** True while the project's list loads for the first time. */
export function useDocsLoading(projectId: string | undefined | null): boolean {
  const signedIn = useIsAuthenticated();
  const query = useQuery({
    queryKey: workKeys.docs(projectId),
    queryFn: () => getDocSource().listDocEntries(projectId as string),
    enabled: signedIn && Boolean(projectId),
    notifyOnChangeProps: ['isLoading'],
  });
  return query.isLoading;
}

/** The project's Markdown documents. */
export function useMarkdownDocs(projectId: string | undefined | null, fetch = true): readonly DocEntry[] {
  const docs = useDocs(projectId, fetch);
  return useMemo(() => docs.filter((doc) => isMarkdownDocPath(doc.path)), [docs]);
}

export interface CanvasRow {
  id: string;
  path: string;
  updated_at: string;
}

export const CANVAS_PAGE_SIZE = 1000;

/** Every live canvas of a project, read in pages of 1,000 rows until a short page. */
export async function fetchProjectCanvases(client: SupabaseClient, projectId: string): Promise<CanvasRow[]> {
  const rows: CanvasRow[] = [];
  for (let from = 0; ; from += CANVAS_PAGE_SIZE) {
    const { data, error } = await client
      .from('yjs_doc')
      .select('id,path,updated_at')
      .eq('project_id', projectId)
      .eq('content_kind', 'canvas')
      .is('deleted_at', null)
      .order('id')
      .range(from, from + CANVAS_PAGE_SIZE - 1);
    if (error) throw new Error(error.message);
    const page = (data ?? []) as CanvasRow[];
    rows.push(...page);
    if (page.length < CANVAS_PAGE_SIZE) return rows;
  }
}

/** The project's canvases (id, path, last change). */
export function useProjectCanvases(projectId: string | undefined | null): readonly CanvasRow[] {
  const signedIn = useIsAuthenticated();
  const query = useQuery({
    queryKey: canvasKeys.project(projectId),
    queryFn: () => fetchProjectCanvases(getSupabaseClient(), projectId as string),
    enabled: signedIn && Boolean(projectId),
  });
  return (query.data ?? EMPTY_DOCS) as readonly CanvasRow[];
}
