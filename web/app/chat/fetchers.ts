// The chat reads. Each runs with the signed-in user's rights: the cloud's row policies decide what
// comes back, the client never filters by membership itself.
import type { SupabaseClient } from '@supabase/supabase-js';
import { functionErrorResponse } from '../cloud/functions';
import { logger } from '../log/logger';
import {
  CHANNEL_COLUMNS,
  channelFromRow,
  likeContains,
  MESSAGE_COLUMNS,
  messageFromRow,
  pinFromRow,
  reactionFromRow,
  sortMessages,
  type Channel,
  type ChannelRow,
  type ChatMember,
  type DmPeer,
  type Message,
  type MessagePin,
  type MessageReaction,
  type MessageRow,
  type NotifyPref,
  type ReadState,
  type UnreadSlice,
} from './records';

export type ChatClient = SupabaseClient;

interface ReadResult {
  data: unknown;
  error: { message: string } | null;
}

/** A read's data, or its failure logged with `logText` and thrown with the cloud's message. */
async function expect<T>(logText: string | null, read: PromiseLike<ReadResult>): Promise<T> {
  const { data, error } = await read;
  if (error) {
    if (logText !== null) logger.error(logText, { error: error.message });
    throw new Error(error.message);
  }
  return data as T;
}

export async function fetchChannels(client: ChatClient, projectId: string): Promise<Channel[]> {
  const rows = await expect<ChannelRow[] | null>(
    '[entities/chat] failed to fetch channels:',
    client.from('channel').select(CHANNEL_COLUMNS).eq('project_id', projectId).eq('archived', false).order('created_at', { ascending: true }),
  );
  return (rows ?? []).map(channelFromRow);
}

export async function fetchChannel(client: ChatClient, channelId: string): Promise<Channel | null> {
  const row = await expect<ChannelRow | null>(
    '[entities/chat] failed to fetch channel:',
    client.from('channel').select(CHANNEL_COLUMNS).eq('id', channelId).maybeSingle(),
  );
  return row ? channelFromRow(row) : null;
}

export const MESSAGE_PAGE = 200;

export async function fetchMessages(client: ChatClient, channelId: string): Promise<Message[]> {
  const rows = await expect<MessageRow[] | null>(
    '[entities/chat] failed to fetch messages:',
    client.from('message').select(MESSAGE_COLUMNS).eq('channel_id', channelId).order('created_at', { ascending: false }).limit(MESSAGE_PAGE),
  );
  return (rows ?? []).map(messageFromRow).reverse();
}

export const FOCUS_CHANGED = 'Focused message changed during lookup';
const FOCUS_SIDE = 21;

function readOne(client: ChatClient, channelId: string, messageId: string): Promise<MessageRow | null> {
  return expect<MessageRow | null>(
    null,
    client.from('message').select(MESSAGE_COLUMNS).eq('channel_id', channelId).eq('id', messageId).maybeSingle(),
  );
}

/** About twenty messages on each side of a linked message, with its thread root, oldest first. */
export async function fetchFocusedMessages(client: ChatClient, channelId: string, messageId: string): Promise<Message[]> {
  const first = await readOne(client, channelId, messageId);
  if (!first) return [];
  const [before, after] = await Promise.all([
    expect<MessageRow[] | null>(
      null,
      client.from('message').select(MESSAGE_COLUMNS).eq('channel_id', channelId).lte('created_at', first.created_at)
        .order('created_at', { ascending: false }).limit(FOCUS_SIDE),
    ),
    expect<MessageRow[] | null>(
      null,
      client.from('message').select(MESSAGE_COLUMNS).eq('channel_id', channelId).gte('created_at', first.created_at)
        .order('created_at', { ascending: true }).limit(FOCUS_SIDE),
    ),
  ]);
  const rows = [...(before ?? []), ...(after ?? [])];
  if (first.thread_root_id && !rows.some((row) => row.id === first.thread_root_id)) {
    const root = await readOne(client, channelId, first.thread_root_id);
    if (root) rows.push(root);
  }
  const second = await readOne(client, channelId, messageId);
  if (!second) return [];
  if (second.thread_root_id !== first.thread_root_id || second.created_at !== first.created_at) throw new Error(FOCUS_CHANGED);
  rows.push(second);
  const byId = new Map<string, Message>();
  for (const row of rows) byId.set(row.id, messageFromRow(row));
  return sortMessages([...byId.values()]);
}

export async function fetchReactions(client: ChatClient, channelId: string): Promise<MessageReaction[]> {
  const rows = await expect<Parameters<typeof reactionFromRow>[0][] | null>(
    '[entities/chat] failed to fetch reactions:',
    client.from('message_reaction').select('id, message_id, user_id, emoji, created_at, message!inner(channel_id)').eq('message.channel_id', channelId),
  );
  return (rows ?? []).map(reactionFromRow);
}

export async function fetchReadStates(client: ChatClient): Promise<ReadState[]> {
  const rows = await expect<{ channel_id: string; user_id: string; last_read_at: string }[] | null>(
    '[entities/chat] failed to fetch read states:',
    client.from('channel_read_state').select('channel_id, user_id, last_read_at'),
  );
  return (rows ?? []).map((row) => ({ channelId: row.channel_id, lastReadAt: row.last_read_at }));
}

export async function fetchThreadReadStates(client: ChatClient): Promise<Record<string, string>> {
  const rows = await expect<{ thread_root_id: string; last_read_at: string }[] | null>(
    '[entities/chat] failed to fetch thread read states:',
    client.from('thread_read_state').select('thread_root_id, last_read_at'),
  );
  return Object.fromEntries((rows ?? []).map((row) => [row.thread_root_id, row.last_read_at]));
}

export async function fetchUnreadSlices(client: ChatClient, channelIds: readonly string[]): Promise<UnreadSlice[]> {
  if (channelIds.length === 0) return [];
  const rows = await expect<UnreadSlice[] | null>(
    '[entities/chat] failed to fetch unread slices:',
    client.from('message').select('channel_id, author_id, thread_root_id, also_sent_to_channel, created_at')
      .in('channel_id', [...channelIds]).order('created_at', { ascending: false }).limit(500),
  );
  return rows ?? [];
}

export async function fetchPins(client: ChatClient, channelId: string): Promise<MessagePin[]> {
  const rows = await expect<Parameters<typeof pinFromRow>[0][] | null>(
    '[entities/chat] failed to fetch pins:',
    client.from('message_pin').select('id, message_id, pinned_by, created_at, message!inner(channel_id)')
      .eq('message.channel_id', channelId).order('created_at', { ascending: false }),
  );
  return (rows ?? []).map(pinFromRow);
}

export async function fetchMyMemberships(client: ChatClient): Promise<{ channelId: string; notifyPref: NotifyPref }[]> {
  const rows = await expect<{ channel_id: string; notify_pref: NotifyPref }[] | null>(
    '[entities/chat] failed to fetch my memberships:',
    client.from('channel_membership').select('channel_id, notify_pref'),
  );
  return (rows ?? []).map((row) => ({ channelId: row.channel_id, notifyPref: row.notify_pref }));
}

export async function searchMessages(client: ChatClient, channelIds: readonly string[], query: string): Promise<Message[]> {
  const trimmed = query.trim();
  if (channelIds.length === 0 || trimmed === '') return [];
  const rows = await expect<MessageRow[] | null>(
    '[entities/chat] failed to search messages:',
    client.from('message').select(MESSAGE_COLUMNS).in('channel_id', [...channelIds]).ilike('body', likeContains(trimmed))
      .order('created_at', { ascending: false }).limit(30),
  );
  return (rows ?? []).map(messageFromRow);
}

/**
 * Calls the `chat` function, whose answers are bare objects. A failure is logged with `logText`
 * and the answer's text when one came, and thrown with the failure's message.
 */
export async function invokeChat<T>(client: ChatClient, body: Record<string, unknown>, logText: string): Promise<T> {
  const { data, error } = await client.functions.invoke('chat', { body });
  if (error) {
    const response = functionErrorResponse(error);
    let detail = '';
    if (response) {
      try {
        detail = await response.clone().text();
      } catch {
        // an unreadable answer adds nothing
      }
    }
    logger.error(logText, { error: (error as Error).message, body: detail });
    throw new Error(await failureMessage(error, detail));
  }
  return data as T;
}

/** The cloud's own words for a failed call when it gave any, else the library's. */
async function failureMessage(error: unknown, detail: string): Promise<string> {
  try {
    const parsed = JSON.parse(detail) as { error?: unknown };
    if (typeof parsed.error === 'string' && parsed.error) return parsed.error;
  } catch {
    // not JSON
  }
  return error instanceof Error ? error.message : String(error);
}

export async function fetchChatMembers(client: ChatClient, projectId: string): Promise<ChatMember[]> {
  const reply = await invokeChat<{ members?: ChatMember[] } | null>(client, { action: 'members', projectId }, '[entities/chat] failed to fetch chat members:');
  return reply?.members ?? [];
}

export async function fetchDmPeers(client: ChatClient, projectId: string): Promise<DmPeer[]> {
  const reply = await invokeChat<{ peers?: DmPeer[] } | null>(client, { action: 'dm_peers', projectId }, '[entities/chat] failed to fetch dm peers:');
  return reply?.peers ?? [];
}
