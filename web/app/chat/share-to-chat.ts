// Posting a reference to an item into a channel or direct message: the sender with its
// idempotency key, the error codes, and the destination list of the share dialog.
import type { SupabaseClient } from '@supabase/supabase-js';
import { functionErrorResponse } from '../cloud/functions';
import { randomId } from '../ids/random-id';
import { logger } from '../log/logger';
import { isDmKind, type Channel, type DmPeer, type ShareTarget } from './records';

export const MAX_SHARE_NOTE_BYTES = 4000;

export type ShareErrorCode = 'invalid' | 'unavailable' | 'conflict' | 'busy' | 'temporary';

export class ShareSendError extends Error {
  readonly code: ShareErrorCode;
  constructor(code: ShareErrorCode, message: string = code) {
    super(message);
    this.name = 'ShareSendError';
    this.code = code;
  }
}

export interface ShareInput {
  target: ShareTarget;
  destinationChannelId: string;
  note: string;
}

export interface ShareReply {
  messageId: string;
  duplicate: boolean;
}

/** A note the service takes: at most 4000 bytes of UTF-8 and no NUL. */
export function isValidShareNote(note: string): boolean {
  return !note.includes('\0') && new TextEncoder().encode(note).length <= MAX_SHARE_NOTE_BYTES;
}

/** The target with only its defined keys, in a fixed order. */
export function normaliseShareTarget(target: ShareTarget): ShareTarget {
  const out: Record<string, unknown> = { kind: target.kind, id: target.id };
  for (const key of ['commentId', 'openThread', 'anchor', 'board'] as const) {
    if (target[key] !== undefined) out[key] = target[key];
  }
  return out as unknown as ShareTarget;
}

/** The code of a failed function call, from the HTTP status of its answer. */
export function shareErrorCode(error: unknown): ShareErrorCode {
  const status = functionErrorResponse(error)?.status;
  if (status === 400) return 'invalid';
  if (status === 403 || status === 404) return 'unavailable';
  if (status === 409) return 'conflict';
  return 'temporary';
}

type InvokeClient = Pick<SupabaseClient, 'functions'>;

/**
 * One dialog's sender. A send of the same content while one is in flight joins it; other content
 * is refused as "busy". A failed send's key is kept for a retry of the same content, so the
 * service can recognise a repeat whose answer was lost; changed content gets a new key.
 */
export function createShareSender(client: InvokeClient, makeKey: () => string = randomId) {
  let inFlight: { fingerprint: string; promise: Promise<ShareReply> } | null = null;
  let pending: { fingerprint: string; key: string } | null = null;

  async function call(fingerprint: string, key: string, input: ShareInput): Promise<ShareReply> {
    const share = { target: normaliseShareTarget(input.target), destinationChannelId: input.destinationChannelId, note: input.note, idempotencyKey: key };
    let data: unknown;
    try {
      const result = await client.functions.invoke('chat', { body: { action: 'share_reference', share } });
      if (result.error) {
        const code = shareErrorCode(result.error);
        logger.error('[features/share-to-chat] failed to share:', { error: (result.error as Error).message, code });
        throw new ShareSendError(code, (result.error as Error).message);
      }
      data = result.data;
    } catch (error) {
      if (error instanceof ShareSendError) throw error;
      throw new ShareSendError('temporary', error instanceof Error ? error.message : String(error));
    }
    const reply = data as Partial<ShareReply> | null;
    if (!reply || typeof reply.messageId !== 'string' || typeof reply.duplicate !== 'boolean') {
      throw new ShareSendError('temporary', 'malformed reply');
    }
    if (pending?.fingerprint === fingerprint && pending.key === key) pending = null;
    return { messageId: reply.messageId, duplicate: reply.duplicate };
  }

  return {
    send(actorUserId: string | null | undefined, input: ShareInput): Promise<ShareReply> {
      if (!actorUserId) return Promise.reject(new ShareSendError('invalid', 'no user'));
      const fingerprint = JSON.stringify({
        actor: actorUserId,
        target: normaliseShareTarget(input.target),
        destinationChannelId: input.destinationChannelId,
        note: input.note,
      });
      if (inFlight) {
        return inFlight.fingerprint === fingerprint ? inFlight.promise : Promise.reject(new ShareSendError('busy'));
      }
      if (!pending || pending.fingerprint !== fingerprint) pending = { fingerprint, key: makeKey() };
      const promise = call(fingerprint, pending.key, input);
      const slot = { fingerprint, promise };
      inFlight = slot;
      const clear = () => {
        if (inFlight === slot) inFlight = null;
      };
      promise.then(clear, clear);
      return promise;
    },
  };
}

export type ShareSender = ReturnType<typeof createShareSender>;

export interface ShareDestination {
  id: string;
  label: string;
}

/** The channels a share may go to, labelled and filtered by the search text; archived ones never. */
export function shareDestinations(
  channels: readonly Channel[],
  peers: readonly DmPeer[],
  search: string,
  selfLabel: string,
): ShareDestination[] {
  const needle = search.trim().toLowerCase();
  const entries: ShareDestination[] = [];
  for (const channel of channels) {
    if (channel.archived) continue;
    let label: string;
    if (isDmKind(channel.kind)) {
      const names = peers.filter((peer) => peer.channelId === channel.id).map((peer) => peer.displayName || peer.accountName);
      label = names.length ? names.join(', ') : selfLabel;
    } else {
      label = channel.name ?? '';
    }
    if (needle === '' || label.toLowerCase().includes(needle)) entries.push({ id: channel.id, label });
  }
  return entries;
}
