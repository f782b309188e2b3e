import { useMutation, useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import type { RealtimePostgresChangesPayload } from '@supabase/supabase-js';
import { useEffect } from 'react';
import { authStore } from '../../app/auth/auth-store';
import { getSupabaseClient } from '../../app/cloud/client';
import { logger } from '../../app/log/logger';
import { expectRows } from '../../app/work/fetchers';
import { workKeys } from '../../app/work/keys';
import { useIsAuthenticated } from '../../app/work/session';
import type { CommentAnchor } from './anchors';

// The comments of one document: the read, the three writes and the live
// channel that refreshes the list when someone else changes it.

export interface DocComment {
  id: string;
  path: string;
  body: string;
  authorId: string;
  authorName: string;
  parentId: string | null;
  resolved: boolean;
  anchor: CommentAnchor | null;
  createdIso: string;
}

export interface DocCommentRow {
  id: string;
  path: string;
  body: string;
  author_id: string;
  parent_id: string | null;
  resolved: boolean;
  anchor_quote: string | null;
  anchor_prefix: string | null;
  anchor_suffix: string | null;
  anchor_start: number | null;
  anchor_end: number | null;
  created_at: string;
  author: { display_name: string | null; account_name: string | null } | null;
}

export const DOC_COMMENT_COLUMNS =
  'id, path, body, author_id, parent_id, resolved, anchor_quote, anchor_prefix, anchor_suffix, anchor_start, anchor_end, created_at, author:users!doc_comment_author_id_fkey(display_name, account_name)';

export function docCommentFromRow(row: DocCommentRow): DocComment {
  const display = row.author?.display_name?.trim();
  const anchored = row.anchor_quote !== null && row.anchor_quote !== '' && row.anchor_start !== null && row.anchor_end !== null;
  return {
    id: row.id,
    path: row.path,
    body: row.body,
    authorId: row.author_id,
    authorName: display || row.author?.account_name || 'Unknown',
    parentId: row.parent_id,
    resolved: row.resolved,
    anchor: anchored
      ? { quote: row.anchor_quote!, prefix: row.anchor_prefix ?? '', suffix: row.anchor_suffix ?? '', start: row.anchor_start!, end: row.anchor_end! }
      : null,
    createdIso: row.created_at,
  };
}

export async function fetchDocComments(repositoryId: string, path: string): Promise<DocComment[]> {
  const rows = await expectRows<DocCommentRow>(
    'doc comments',
    getSupabaseClient().from('doc_comment').select(DOC_COMMENT_COLUMNS).eq('repository_id', repositoryId).eq('path', path).order('created_at', { ascending: true }),
  );
  return rows.map(docCommentFromRow);
}

const EMPTY: readonly DocComment[] = Object.freeze([]);

export function useDocComments(repositoryId: string | undefined, path: string | undefined) {
  const signedIn = useIsAuthenticated();
  const query = useQuery({
    queryKey: workKeys.docComments(repositoryId ?? '', path ?? ''),
    queryFn: () => fetchDocComments(repositoryId as string, path as string),
    enabled: signedIn && Boolean(repositoryId) && Boolean(path),
  });
  return { comments: (query.data ?? EMPTY) as readonly DocComment[], isLoading: query.isLoading, error: query.error };
}

export interface PostDocCommentVariables {
  repositoryId: string;
  path: string;
  body: string;
  parentId?: string | null;
  anchor?: CommentAnchor | null;
}

const signedInUserId = () => authStore.getState().user?.id ?? null;

function invalidateComments(client: QueryClient, repositoryId: string, path: string): void {
  void client.invalidateQueries({ queryKey: workKeys.docComments(repositoryId, path) });
}

interface Target {
  repositoryId: string;
  path: string;
}

export function usePostDocComment(projectId: string | undefined) {
  const client = useQueryClient();
  return useMutation<{ id: string }, Error, PostDocCommentVariables>({
    mutationFn: async (v) => {
      const userId = signedInUserId();
      if (!userId || !projectId) throw new Error('not authenticated or no active project');
      const { data, error } = await getSupabaseClient()
        .from('doc_comment')
        .insert({
          project_id: projectId,
          repository_id: v.repositoryId,
          path: v.path,
          author_id: userId,
          body: v.body,
          parent_id: v.parentId ?? null,
          anchor_quote: v.anchor?.quote ?? null,
          anchor_prefix: v.anchor?.prefix ?? null,
          anchor_suffix: v.anchor?.suffix ?? null,
          anchor_start: v.anchor?.start ?? null,
          anchor_end: v.anchor?.end ?? null,
        })
        .select('id')
        .single();
      if (error) {
        logger.error('[features/doc-comments] post failed:', { error: error.message });
        throw new Error(error.message);
      }
      return { id: (data as { id: string }).id };
    },
    onSuccess: (_data, v) => invalidateComments(client, v.repositoryId, v.path),
  });
}

export function useResolveDocComment() {
  const client = useQueryClient();
  return useMutation<void, Error, Target & { id: string; resolved: boolean }>({
    mutationFn: async (v) => {
      const { error } = await getSupabaseClient().from('doc_comment').update({ resolved: v.resolved, updated_at: new Date().toISOString() }).eq('id', v.id);
      if (error) {
        logger.error('[features/doc-comments] resolve failed:', { error: error.message });
        throw new Error(error.message);
      }
    },
    onSuccess: (_data, v) => invalidateComments(client, v.repositoryId, v.path),
  });
}

export function useDeleteDocComment() {
  const client = useQueryClient();
  return useMutation<void, Error, Target & { id: string }>({
    mutationFn: async (v) => {
      const { error } = await getSupabaseClient().from('doc_comment').delete().eq('id', v.id);
      if (error) {
        logger.error('[features/doc-comments] delete failed:', { error: error.message });
        throw new Error(error.message);
      }
    },
    onSuccess: (_data, v) => invalidateComments(client, v.repositoryId, v.path),
  });
}

/** The row a change concerns: the old one for deletions, else the new one (or the old). */
function changedRow(payload: RealtimePostgresChangesPayload<Record<string, unknown>>): Record<string, unknown> {
  const next = payload.new as Record<string, unknown> | undefined;
  const previous = payload.old as Record<string, unknown> | undefined;
  if (payload.eventType === 'DELETE') return previous ?? {};
  return next && Object.keys(next).length > 0 ? next : (previous ?? {});
}

/** Refreshes the document's comments when a member changes one of them. */
export function useDocCommentsRealtime(repositoryId: string | undefined, path: string | undefined): void {
  const client = useQueryClient();
  const userId = authStore((state) => state.user?.id ?? null);
  useEffect(() => {
    if (!repositoryId || !path || !userId) return;
    const cloud = getSupabaseClient();
    let cancelled = false;
    let channel: ReturnType<typeof cloud.channel> | null = null;
    void (async () => {
      const token = (await cloud.auth.getSession()).data.session?.access_token;
      if (cancelled) return;
      if (token) await cloud.realtime.setAuth(token);
      if (cancelled) return;
      channel = cloud
        .channel(`doc-comment:${repositoryId}:${path}`, { config: { private: true } })
        .on(
          'postgres_changes',
          { event: '*', schema: 'public', table: 'doc_comment', filter: `repository_id=eq.${repositoryId}` },
          (payload: RealtimePostgresChangesPayload<Record<string, unknown>>) => {
            if (changedRow(payload).path === path) invalidateComments(client, repositoryId, path);
          },
        )
        .subscribe();
    })();
    return () => {
      cancelled = true;
      if (channel) void cloud.removeChannel(channel);
    };
  }, [client, repositoryId, path, userId]);
}
