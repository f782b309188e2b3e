import type { SupabaseClient, User } from '@supabase/supabase-js';
import { useEffect, useMemo, useRef, useState } from 'react';
import { getSupabaseClient } from '../app/cloud/client';
import { randomId } from '../app/ids/random-id';
import { logger } from '../app/log/logger';
import { holdTopic, leaveChannel, subscribeWithin } from './channel';

/**
 * Peers' mouse pointers over a canvas, on a channel of their own,
 * "canvas-cursor:{docId}:{generation}": small broadcasts, not stored and not
 * echoed back. At most one move leaves every 50 ms and the last position is
 * always sent; a cursor that stops sending is dropped after 5 s.
 */

export const CURSOR_SEND_INTERVAL_MS = 50;
export const CURSOR_EXPIRY_MS = 5_000;
export const CURSOR_SWEEP_MS = 1_000;
const MAX_ID = 200;
const MAX_NAME = 40;
const MAX_COORDINATE = 10_000_000;

export interface CursorPoint {
  x: number;
  y: number;
}

export type CursorMessage =
  | { kind: 'move'; clientId: string; userId: string; name: string; x: number; y: number }
  | { kind: 'leave'; clientId: string; userId: string };

export interface PeerCursor {
  clientId: string;
  userId: string;
  name: string;
  x: number;
  y: number;
  seenAt: number;
}

export interface CursorChannel {
  publish(point: CursorPoint | null): void;
  close(): void;
}

const validId = (v: unknown): v is string => typeof v === 'string' && v !== '' && v.length <= MAX_ID;
const validCoordinate = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v) && Math.abs(v) <= MAX_COORDINATE;

/** A received payload as a move or a leave, or null when it breaks a rule. */
export function parseCursorPayload(payload: unknown): CursorMessage | null {
  if (typeof payload !== 'object' || payload === null || Array.isArray(payload)) return null;
  const p = payload as Record<string, unknown>;
  if (!validId(p.clientId) || !validId(p.userId)) return null;
  if (p.left === true) return { kind: 'leave', clientId: p.clientId, userId: p.userId };
  if (!validCoordinate(p.x) || !validCoordinate(p.y)) return null;
  const name = typeof p.name === 'string' ? p.name.slice(0, MAX_NAME) : '';
  return { kind: 'move', clientId: p.clientId, userId: p.userId, name, x: p.x, y: p.y };
}

/** The first non-blank of the profile's name fields, trimmed, else "". */
export function cursorName(user: Pick<User, 'user_metadata'> | null | undefined): string {
  const meta = (user?.user_metadata ?? {}) as Record<string, unknown>;
  for (const key of ['full_name', 'name', 'user_name', 'preferred_username']) {
    const value = meta[key];
    if (typeof value === 'string' && value.trim() !== '') return value.trim();
  }
  return '';
}

/** One colour per user on every device: hsl(h mod 360, 72%, 48%) of a 31-multiplier hash of the id. */
export function cursorColor(userId: string): string {
  let h = 0;
  for (let i = 0; i < userId.length; i++) h = (Math.imul(h, 31) + userId.charCodeAt(i)) >>> 0;
  return `hsl(${h % 360}, 72%, 48%)`;
}

export async function openCursorChannel(
  docId: string,
  generation: number,
  onCursor: (message: CursorMessage) => void,
  client: SupabaseClient = getSupabaseClient(),
  timeoutMs = 10_000,
): Promise<CursorChannel> {
  const { data } = await client.auth.getSession();
  const session = data.session;
  if (!session?.access_token || !session.user?.id) throw new Error('Canvas authentication unavailable');
  await client.realtime.setAuth(session.access_token);
  const topic = `canvas-cursor:${docId}:${generation}`;
  const release = await holdTopic(client, topic);
  const clientId = randomId();
  const userId = session.user.id;
  const name = cursorName(session.user);
  const channel = client.channel(topic, { config: { private: true, broadcast: { self: false } } });
  channel.on('broadcast', { event: 'cursor' }, (message) => {
    const parsed = parseCursorPayload((message as { payload?: unknown }).payload);
    if (parsed && parsed.clientId !== clientId) onCursor(parsed);
  });
  try {
    await subscribeWithin(channel, timeoutMs, { unavailable: 'Canvas cursor channel unavailable', timedOut: 'Canvas cursor channel timed out' }, () => undefined);
  } catch (e) {
    leaveChannel(client, channel, release);
    throw e;
  }
  let closed = false;
  let pending: CursorPoint | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const send = (payload: Record<string, unknown>) => {
    channel.send({ type: 'broadcast', event: 'cursor', payload }).then(
      (result) => {
        if (result !== 'ok') logger.warn('Failed to send canvas cursor:', { result });
      },
      (e: unknown) => logger.warn('Failed to send canvas cursor:', { error: e instanceof Error ? e.message : String(e) }),
    );
  };
  const sendMove = (point: CursorPoint) => send({ clientId, userId, name, x: point.x, y: point.y });
  const tick = () => {
    if (closed) return;
    if (pending) {
      const point = pending;
      pending = null;
      sendMove(point);
      timer = setTimeout(tick, CURSOR_SEND_INTERVAL_MS);
    } else {
      timer = null;
    }
  };
  return {
    publish(point) {
      if (closed) return;
      if (point === null) {
        pending = null;
        send({ clientId, userId, left: true });
        return;
      }
      pending = { x: point.x, y: point.y };
      if (!timer) tick();
    },
    close() {
      if (closed) return;
      closed = true;
      if (timer) clearTimeout(timer);
      timer = null;
      leaveChannel(client, channel, release);
    },
  };
}

/** Applies a message to the peer table (a copy). */
export function applyCursor(table: Map<string, PeerCursor>, message: CursorMessage, now: number): Map<string, PeerCursor> {
  const next = new Map(table);
  if (message.kind === 'leave') next.delete(message.clientId);
  else next.set(message.clientId, { clientId: message.clientId, userId: message.userId, name: message.name, x: message.x, y: message.y, seenAt: now });
  return next;
}

/** The table without entries unseen for more than 5 s (the same table when nothing expired). */
export function expireCursors(table: Map<string, PeerCursor>, now: number): Map<string, PeerCursor> {
  let next: Map<string, PeerCursor> | null = null;
  for (const [id, peer] of table) {
    if (now - peer.seenAt > CURSOR_EXPIRY_MS) {
      next ??= new Map(table);
      next.delete(id);
    }
  }
  return next ?? table;
}

export interface CanvasCursorTarget {
  docId: string;
  generation: number;
}

/** The peers' cursors of the open canvas and the publisher of the local pointer. */
export function useCanvasCursors(
  target: CanvasCursorTarget | null,
  open: typeof openCursorChannel = openCursorChannel,
): { peers: PeerCursor[]; publish: (point: CursorPoint | null) => void } {
  const [table, setTable] = useState<Map<string, PeerCursor>>(() => new Map());
  const channel = useRef<CursorChannel | null>(null);
  const docId = target?.docId ?? null;
  const generation = target?.generation ?? null;
  useEffect(() => {
    if (docId === null || generation === null) return undefined;
    let active = true;
    open(docId, generation, (message) => {
      if (active) setTable((t) => applyCursor(t, message, Date.now()));
    }).then(
      (opened) => {
        if (active) channel.current = opened;
        else opened.close();
      },
      (e: unknown) => logger.warn('Canvas cursors unavailable:', { error: e instanceof Error ? e.message : String(e) }),
    );
    const sweep = setInterval(() => setTable((t) => expireCursors(t, Date.now())), CURSOR_SWEEP_MS);
    return () => {
      active = false;
      clearInterval(sweep);
      channel.current?.close();
      channel.current = null;
      setTable(new Map());
    };
  }, [docId, generation, open]);
  const peers = useMemo(() => [...table.values()].sort((a, b) => a.clientId.localeCompare(b.clientId)), [table]);
  const publish = useMemo(() => (point: CursorPoint | null) => channel.current?.publish(point), []);
  return { peers, publish };
}
