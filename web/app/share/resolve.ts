// Where a shared item lives in the app: each kind is looked up in the cloud
// (rows hidden from the user count as missing) and turned into a route.
import { getSupabaseClient, type CloudClient } from '../cloud/client';
import { fetchDocumentByIdentity } from '../cloud/shared-documents';
import { extensions, type ShareTargetResolver } from '../extensions/registry';
import { isUuid, type ShareKind, type ShareTarget } from './links';

export type ShareResolution = { kind: 'path'; path: string } | { kind: 'unavailable' } | { kind: 'failed'; error: string };

const unavailable: ShareResolution = { kind: 'unavailable' };
const failed = (error: string): ShareResolution => ({ kind: 'failed', error });

function withQuery(path: string, pairs: Array<[string, string | undefined]>): string {
  const params = new URLSearchParams();
  for (const [key, value] of pairs) if (value !== undefined) params.append(key, value);
  const query = params.toString();
  return query ? `${path}?${query}` : path;
}

type Lookup<R> = { ok: true; row: R | null } | { ok: false };

async function lookup<R>(client: CloudClient, table: string, columns: string, id: string): Promise<Lookup<R>> {
  try {
    const { data, error } = await client.from(table).select(columns).eq('id', id).maybeSingle();
    if (error) return { ok: false };
    return { ok: true, row: (data as R | null) ?? null };
  } catch {
    return { ok: false };
  }
}

/** The table lookup of each kind; an area's own resolver, when registered, takes its place. */
async function resolveByTable(target: ShareTarget, client: CloudClient): Promise<ShareResolution> {
  const { id } = target;
  const enc = encodeURIComponent;
  switch (target.kind) {
    case 'view': {
      const found = await lookup<{ id: string }>(client, 'saved_view', 'id', id);
      if (!found.ok) return failed('Saved view lookup failed');
      return found.row ? { kind: 'path', path: withQuery('/views', [['shared', id]]) } : unavailable;
    }
    case 'call': {
      const found = await lookup<{ id: string; channel_id: string }>(client, 'call', 'id, channel_id', id);
      if (!found.ok) return failed('Call lookup failed');
      const row = found.row;
      if (!row || String(row.id).toLowerCase() !== id.toLowerCase() || !isUuid(row.channel_id)) return unavailable;
      return { kind: 'path', path: withQuery(`/call/${enc(row.channel_id)}`, [['call', id]]) };
    }
    case 'document': {
      const read = await fetchDocumentByIdentity(client, id).catch(() => ({ kind: 'temporarily_unavailable' as const }));
      if (read.kind === 'unavailable' || read.kind === 'invalid') return unavailable;
      if (read.kind !== 'resolved') return failed('Document lookup failed');
      return { kind: 'path', path: withQuery(`/shared-document/${enc(id)}`, [['anchor', target.anchor]]) };
    }
    case 'workspace': {
      const found = await lookup<{ id: string }>(client, 'workspace', 'id', id);
      if (!found.ok) return failed('Workspace lookup failed');
      return found.row ? { kind: 'path', path: withQuery('/project', [['workspace', id]]) } : unavailable;
    }
    case 'sprint': {
      const found = await lookup<{ id: string; project_id: string }>(client, 'sprint', 'id, project_id', id);
      if (!found.ok) return failed('Sprint lookup failed');
      if (!found.row || !isUuid(found.row.project_id)) return unavailable;
      return { kind: 'path', path: withQuery('/sprints', [['shared', id], ['project', found.row.project_id]]) };
    }
    case 'project': {
      const found = await lookup<{ id: string; archived: boolean }>(client, 'project', 'id, archived', id);
      if (!found.ok) return failed('Project lookup failed');
      if (!found.row || found.row.archived) return unavailable;
      return { kind: 'path', path: withQuery(target.board ? '/board' : '/project', [['shared', id]]) };
    }
    case 'issue': {
      if (target.commentId !== undefined && !isUuid(target.commentId)) return unavailable;
      const found = await lookup<{ id: string }>(client, 'issue', 'id', id);
      if (!found.ok) return failed('Issue lookup failed');
      if (!found.row) return unavailable;
      return { kind: 'path', path: withQuery(`/issues/${enc(id)}`, [['comment', target.commentId], ['fromShare', '1']]) };
    }
    case 'message': {
      const found = await lookup<{ channel_id: string; thread_root_id: string | null }>(client, 'message', 'channel_id, thread_root_id', id);
      if (!found.ok) return failed('Message lookup failed');
      const row = found.row;
      if (!row || !isUuid(row.channel_id)) return unavailable;
      // The thread of a reply is its root's: asking to open it from the reply names no thread.
      if (target.openThread && row.thread_root_id) return unavailable;
      return {
        kind: 'path',
        path: withQuery(`/messages/${enc(row.channel_id)}`, [['m', id], ['thread', target.openThread ? '1' : undefined], ['fromShare', '1']]),
      };
    }
    case 'channel':
    case 'channel-message': {
      const messageId = target.kind === 'channel-message' ? target.messageId : undefined;
      if (messageId !== undefined && !isUuid(messageId)) return unavailable;
      const found = await lookup<{ id: string }>(client, 'channel', 'id', id);
      if (!found.ok) return failed('Channel lookup failed');
      if (!found.row) return unavailable;
      return { kind: 'path', path: withQuery(`/messages/${enc(id)}`, [['m', messageId], ['fromShare', '1']]) };
    }
  }
}

export interface ResolveDeps {
  client?: CloudClient;
  resolvers?: Partial<Record<ShareKind, ShareTargetResolver>>;
}

/** An in-app path for a shared item, unavailable when it is missing or hidden, or a failure to retry. */
export async function resolveShareTarget(target: ShareTarget, deps: ResolveDeps = {}): Promise<ShareResolution> {
  if (!isUuid(target.id)) return unavailable;
  const resolvers = deps.resolvers ?? extensions().shareTargets;
  const own = target.kind !== 'channel-message' ? resolvers[target.kind] : undefined;
  if (own) {
    try {
      const path = await own(target as Parameters<ShareTargetResolver>[0]);
      return path === null ? unavailable : { kind: 'path', path };
    } catch (error) {
      return failed(error instanceof Error ? error.message : `${target.kind} lookup failed`);
    }
  }
  return resolveByTable(target, deps.client ?? getSupabaseClient());
}
