import type { RealtimeChannel } from '@supabase/supabase-js';
import { useEffect, useMemo, useRef, useState } from 'react';
import * as Y from 'yjs';
import { getSupabaseClient, type CloudClient } from '../../app/cloud/client';
import { randomId } from '../../app/ids/random-id';
import { logger } from '../../app/log/logger';
import { CONTENT_TEXT, isPathEpoch, type UpdateMetadata } from './codecs';
import { HealthTracker, INITIAL_HEALTH, type ChannelHealth } from './health';
import { DocCollabProvider, type CollabPair } from './provider';

export interface Peer {
  key: string;
  name: string;
  color: string;
  editing: boolean;
}

export interface RemoteCommit {
  path: string;
  sha: string;
  markdown: string;
}

export interface UseDocCollabOptions {
  repositoryId: string | null | undefined;
  path: string | null | undefined;
  self: { name: string; color: string } | null | undefined;
  editing: boolean;
  collab?: CollabPair | null;
  authoritative?: boolean;
  durableDocId?: string | null;
  onDurableUpdate?: (metadata: UpdateMetadata, apply: () => void) => void;
  onRemoteCommit?: (commit: RemoteCommit) => void;
  onLocalUpdate?: (update: Uint8Array) => void;
  onLocalEdit?: () => void;
  onRelocated?: (move: { fromPath: string; toPath: string }) => void;
  onDeleted?: () => void;
  /** The cloud client; the window's by default. */
  client?: CloudClient;
}

export interface DocCollabSync {
  healthy: boolean;
  reconnects: number;
}

export interface UseDocCollabResult {
  peers: Peer[];
  selfKey: string;
  presenceReady: boolean;
  channelFailed: boolean;
  sync: DocCollabSync;
  flushLocalUpdates(): void;
}

export const docTopic = (repositoryId: string, path: string) => `doc:${repositoryId}:${path}`;
export const durableTopic = (docId: string) => `doc-durable:${docId}`;

/** Peers from a presence state: everyone but oneself, first meta entry each, well-formed only, by name. */
export function peersFromPresence(state: Record<string, unknown[]>, selfKey: string): Peer[] {
  const peers: Peer[] = [];
  for (const [key, metas] of Object.entries(state)) {
    if (key === selfKey || !Array.isArray(metas) || !metas.length) continue;
    const m = metas[0] as Record<string, unknown>;
    if (typeof m?.name !== 'string' || typeof m.color !== 'string' || typeof m.editing !== 'boolean') continue;
    peers.push({ key, name: m.name, color: m.color, editing: m.editing });
  }
  return peers.sort((a, b) => a.name.localeCompare(b.name));
}

const FAILURES = new Set(['CHANNEL_ERROR', 'TIMED_OUT', 'CLOSED']);

/**
 * Joins the live channels of a document: presence and cursors on its path's topic and, for an
 * editor bound to a durable document, the back end's relay of persisted updates.
 */
export function useDocCollab(opts: UseDocCollabOptions): UseDocCollabResult {
  const [selfKey] = useState(() => randomId());
  const callbacks = useRef(opts);
  callbacks.current = opts;
  const [peers, setPeers] = useState<Peer[]>([]);
  const [presenceReady, setPresenceReady] = useState(false);
  const [health, setHealth] = useState<ChannelHealth>(INITIAL_HEALTH);
  const provider = useRef<DocCollabProvider | null>(null);
  const client = opts.client ?? null;
  const { repositoryId, path, editing, collab, durableDocId } = opts;
  const authoritative = opts.authoritative ?? false;
  const name = opts.self?.name;
  const color = opts.self?.color;

  useEffect(() => {
    if (!repositoryId || !path || !name || !color) return;
    const cloud = client ?? getSupabaseClient();
    let torn = false;
    const presence = cloud.channel(docTopic(repositoryId, path), { config: { private: true, presence: { key: selfKey } } });
    const durable: RealtimeChannel | null =
      authoritative && durableDocId ? cloud.channel(durableTopic(durableDocId), { config: { private: true } }) : null;
    const p = collab
      ? new DocCollabProvider({
          doc: collab.doc,
          awareness: collab.awareness,
          clientKey: selfKey,
          authoritative,
          send: (event, payload) => {
            if (presence.state === 'joined') void presence.send({ type: 'broadcast', event, payload });
          },
          onLocalUpdate: (update) => callbacks.current.onLocalUpdate?.(update),
          onLocalEdit: () => callbacks.current.onLocalEdit?.(),
        })
      : null;
    provider.current = p;
    if (p) {
      presence.on('broadcast', { event: 'yjs-awareness' }, (m) => p.receive('yjs-awareness', m.payload ?? {}));
      if (!authoritative) presence.on('broadcast', { event: 'yjs-update' }, (m) => p.receive('yjs-update', m.payload ?? {}));
    }
    presence.on('presence', { event: 'sync' }, () => {
      if (torn) return;
      setPeers(peersFromPresence(presence.presenceState() as Record<string, unknown[]>, selfKey));
      setPresenceReady(true);
    });
    if (durable) {
      durable.on('broadcast', { event: 'yjs-update' }, (m) => {
        const payload = (m.payload ?? {}) as Record<string, unknown>;
        const apply = () => p?.receive('yjs-update', payload);
        const handler = callbacks.current.onDurableUpdate;
        if (!handler) {
          apply();
          return;
        }
        if (typeof payload.clientPath !== 'string' || !isPathEpoch(payload.pathEpoch)) return;
        handler({ clientPath: payload.clientPath, pathEpoch: payload.pathEpoch }, apply);
      });
      durable.on('broadcast', { event: 'doc-committed' }, (m) => {
        const payload = m.payload as Record<string, unknown> | undefined;
        if (!payload || payload.clientKey === selfKey) return;
        callbacks.current.onRemoteCommit?.({ path: payload.path as string, sha: payload.sha as string, markdown: payload.markdown as string });
      });
      durable.on('broadcast', { event: 'doc-relocated' }, (m) => {
        const payload = (m.payload ?? {}) as Record<string, unknown>;
        if (typeof payload.fromPath !== 'string' || typeof payload.toPath !== 'string') return;
        callbacks.current.onRelocated?.({ fromPath: payload.fromPath, toPath: payload.toPath });
      });
      durable.on('broadcast', { event: 'doc-deleted' }, () => callbacks.current.onDeleted?.());
    }
    const tracker = new HealthTracker(durable ? ['presence', 'durable'] : ['presence'], (h) => {
      if (!torn) setHealth(h);
    });
    const onStatus = (channel: string) => (status: string, err?: Error) => {
      if (torn) return;
      if (err && FAILURES.has(status)) logger.warn('[features/work-collab] live channel unavailable:', { status, error: err.message });
      tracker.update(channel, status);
    };
    void (async () => {
      const { data } = await cloud.auth.getSession();
      await cloud.realtime.setAuth(data.session?.access_token ?? null);
      if (torn) return;
      presence.subscribe((status, err) => {
        onStatus('presence')(status, err);
        if (status === 'SUBSCRIBED' && !torn) {
          void presence.track({ name, color, editing });
          p?.announce();
        }
      });
      durable?.subscribe(onStatus('durable'));
    })();
    return () => {
      torn = true;
      setPeers([]);
      setPresenceReady(false);
      setHealth(INITIAL_HEALTH);
      p?.destroy();
      if (provider.current === p) provider.current = null;
      void cloud.removeChannel(presence);
      if (durable) void cloud.removeChannel(durable);
    };
  }, [client, repositoryId, path, name, color, editing, selfKey, collab, authoritative, durableDocId]);

  const sync = useMemo(() => ({ healthy: health.healthy, reconnects: health.reconnects }), [health.healthy, health.reconnects]);
  return {
    peers,
    selfKey,
    presenceReady,
    channelFailed: health.failed,
    sync,
    flushLocalUpdates: () => provider.current?.flushPending(),
  };
}

export interface RemoteCaret {
  clientId: number;
  name: string;
  color: string;
  image?: string;
  head: number;
}

/** The carets of the other editors, from the awareness states and the shared text. */
export function remoteCarets(collab: CollabPair): RemoteCaret[] {
  const carets: RemoteCaret[] = [];
  for (const [clientId, state] of collab.awareness.getStates()) {
    if (clientId === collab.doc.clientID) continue;
    const user = (state as Record<string, unknown>).user as Record<string, unknown> | undefined;
    const cursor = (state as Record<string, unknown>).cursor as Record<string, unknown> | undefined;
    if (!user || typeof user.name !== 'string' || typeof user.color !== 'string' || !cursor || cursor.head === undefined) continue;
    let head: number | null = null;
    try {
      const rel = Y.createRelativePositionFromJSON(cursor.head);
      const abs = Y.createAbsolutePositionFromRelativePosition(rel, collab.doc);
      if (abs && abs.type === collab.doc.getText(CONTENT_TEXT)) head = abs.index;
    } catch (e) {
      logger.warn('[work-collab] failed to decode remote caret position:', { error: e instanceof Error ? e.message : String(e) });
      continue;
    }
    if (head === null) continue;
    carets.push({
      clientId,
      name: user.name,
      color: user.color,
      ...(typeof user.image === 'string' && user.image ? { image: user.image } : {}),
      head,
    });
  }
  return carets.sort((a, b) => a.clientId - b.clientId);
}

export function useRemoteCarets(collab: CollabPair | null | undefined): RemoteCaret[] {
  const [carets, setCarets] = useState<RemoteCaret[]>(() => (collab ? remoteCarets(collab) : []));
  useEffect(() => {
    if (!collab) {
      setCarets([]);
      return;
    }
    const recompute = () => setCarets(remoteCarets(collab));
    recompute();
    collab.awareness.on('change', recompute);
    collab.doc.on('update', recompute);
    return () => {
      collab.awareness.off('change', recompute);
      collab.doc.off('update', recompute);
    };
  }, [collab]);
  return carets;
}
