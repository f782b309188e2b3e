// Chat records as the views use them, made from the rows the cloud answers, and the pure helpers
// every chat view shares.

export type ChannelKind = 'public' | 'private' | 'dm' | 'group_dm';
export type NotifyPref = 'all' | 'mentions' | 'none';

export const CHANNEL_COLUMNS = 'id, project_id, kind, name, topic, description, created_by, archived, created_at, updated_at';
/** Every message read asks for these columns. */
export const MESSAGE_COLUMNS =
  'id, channel_id, author_id, body, thread_root_id, also_sent_to_channel, edited_at, created_at, updated_at, ' +
  'author:users(id, display_name, account_name, avatar_url), ' +
  'attachments:message_attachment(id, path, file_name, mime_type, size_bytes), share_reference';

export const OPTIMISTIC_PREFIX = 'optimistic-';

export interface Channel {
  id: string;
  projectId: string;
  kind: ChannelKind;
  name: string | null;
  topic: string | null;
  description: string | null;
  createdBy: string | null;
  archived: boolean;
  createdAt: string;
  updatedAt: string;
}

export interface ChannelRow {
  id: string;
  project_id: string;
  kind: ChannelKind;
  name: string | null;
  topic: string | null;
  description: string | null;
  created_by: string | null;
  archived: boolean;
  created_at: string;
  updated_at: string;
}

export interface MessageAuthor {
  id: string;
  displayName: string;
  accountName: string;
  avatarUrl: string | null;
}

export interface MessageAttachment {
  id: string;
  path: string;
  fileName: string;
  mimeType: string;
  sizeBytes: number;
}

export type ShareKindName = 'issue' | 'message' | 'document' | 'channel' | 'view' | 'sprint' | 'project' | 'workspace' | 'call';

export interface ShareTarget {
  kind: ShareKindName;
  id: string;
  commentId?: string;
  openThread?: true;
  anchor?: string;
  board?: true;
}

export interface Message {
  id: string;
  channelId: string;
  authorId: string;
  body: string;
  threadRootId: string | null;
  alsoSentToChannel: boolean;
  edited: boolean;
  createdAt: string;
  updatedAt: string;
  author: MessageAuthor | null;
  attachments: MessageAttachment[];
  shareReference?: ShareTarget;
}

export interface MessageRow {
  id: string;
  channel_id: string;
  author_id: string;
  body: string | null;
  thread_root_id: string | null;
  also_sent_to_channel: boolean | null;
  edited_at: string | null;
  created_at: string;
  updated_at: string;
  author?: { id: string; display_name: string | null; account_name: string | null; avatar_url: string | null } | null;
  attachments?: { id: string; path: string; file_name: string; mime_type: string; size_bytes: number }[] | null;
  share_reference?: unknown;
}

export interface MessageReaction {
  id: string;
  messageId: string;
  userId: string;
  emoji: string;
  createdAt: string;
}

export interface MessagePin {
  id: string;
  messageId: string;
  pinnedBy: string;
  createdAt: string;
}

export interface ChatMember {
  userId: string;
  accountName: string;
  displayName: string;
  avatarUrl: string | null;
}

export interface DmPeer {
  channelId: string;
  userId: string;
  displayName: string;
  accountName: string;
}

export interface ReadState {
  channelId: string;
  lastReadAt: string;
}

export interface UnreadSlice {
  channel_id: string;
  author_id: string;
  thread_root_id: string | null;
  also_sent_to_channel: boolean | null;
  created_at: string;
}

export interface ReactionGroup {
  emoji: string;
  count: number;
  reactedByMe: boolean;
}

export function channelFromRow(row: ChannelRow): Channel {
  return {
    id: row.id,
    projectId: row.project_id,
    kind: row.kind,
    name: row.name,
    topic: row.topic,
    description: row.description,
    createdBy: row.created_by,
    archived: row.archived,
    createdAt: row.created_at,
    updatedAt: row.updated_at,
  };
}

export function messageFromRow(row: MessageRow): Message {
  const author = row.author
    ? {
        id: row.author.id,
        displayName: row.author.display_name ?? '',
        accountName: row.author.account_name ?? '',
        avatarUrl: row.author.avatar_url ?? null,
      }
    : null;
  const message: Message = {
    id: row.id,
    channelId: row.channel_id,
    authorId: row.author_id,
    body: row.body ?? '',
    threadRootId: row.thread_root_id ?? null,
    alsoSentToChannel: row.also_sent_to_channel === true,
    edited: row.edited_at !== null && row.edited_at !== undefined,
    createdAt: row.created_at,
    updatedAt: row.updated_at,
    author,
    attachments: (row.attachments ?? []).map((a) => ({
      id: a.id,
      path: a.path,
      fileName: a.file_name,
      mimeType: a.mime_type,
      sizeBytes: Number(a.size_bytes),
    })),
  };
  const shareReference = row.share_reference == null ? null : parseShareReference(row.share_reference);
  if (shareReference) message.shareReference = shareReference;
  return message;
}

export function reactionFromRow(row: { id: string; message_id: string; user_id: string; emoji: string; created_at: string }): MessageReaction {
  return { id: row.id, messageId: row.message_id, userId: row.user_id, emoji: row.emoji, createdAt: row.created_at };
}

export function pinFromRow(row: { id: string; message_id: string; pinned_by: string; created_at: string }): MessagePin {
  return { id: row.id, messageId: row.message_id, pinnedBy: row.pinned_by, createdAt: row.created_at };
}

export const isDmKind = (kind: string | null | undefined): boolean => kind === 'dm' || kind === 'group_dm';
export const isImageMime = (mime: string): boolean => mime.startsWith('image/');
export const isVideoMime = (mime: string): boolean => mime.startsWith('video/');

/** Without a stored preference: direct messages notify for everything, topic channels for mentions. */
export function defaultNotifyPref(kind: string | null | undefined): NotifyPref {
  return isDmKind(kind) ? 'all' : 'mentions';
}

export function formatBytes(n: number): string {
  if (n < 1024) return `${n} B`;
  if (n < 1024 * 1024) return `${(n / 1024).toFixed(1)} KB`;
  return `${(n / 1_048_576).toFixed(1)} MB`;
}

export function safeAttachmentName(name: string): string {
  const safe = name.replace(/[^A-Za-z0-9._-]/g, '_');
  return safe === '' ? 'file' : safe;
}

export function attachmentPath(channelId: string, userId: string, uuid: string, name: string): string {
  return [channelId, userId, uuid, safeAttachmentName(name)].join('/');
}

/** A message's reactions by emoji, in order of first appearance. */
export function groupReactions(reactions: readonly MessageReaction[], messageId: string, myUserId: string | null): ReactionGroup[] {
  const groups = new Map<string, ReactionGroup>();
  for (const reaction of reactions) {
    if (reaction.messageId !== messageId) continue;
    let group = groups.get(reaction.emoji);
    if (!group) groups.set(reaction.emoji, (group = { emoji: reaction.emoji, count: 0, reactedByMe: false }));
    group.count += 1;
    if (myUserId !== null && reaction.userId === myUserId) group.reactedByMe = true;
  }
  return [...groups.values()];
}

export function isChannelVisible(message: { threadRootId: string | null; alsoSentToChannel: boolean }): boolean {
  return message.threadRootId === null || message.alsoSentToChannel;
}

export function channelVisibleMessages(messages: readonly Message[]): Message[] {
  return messages.filter(isChannelVisible);
}

export function threadReplies(messages: readonly Message[], rootId: string): Message[] {
  return messages.filter((message) => message.threadRootId === rootId);
}

export function replyCount(messages: readonly Message[], rootId: string): number {
  return threadReplies(messages, rootId).length;
}

const byTimeThenId = (a: Message, b: Message) =>
  a.createdAt < b.createdAt ? -1 : a.createdAt > b.createdAt ? 1 : a.id < b.id ? -1 : a.id > b.id ? 1 : 0;

export function sortMessages(messages: Message[]): Message[] {
  return messages.sort(byTimeThenId);
}

/**
 * The newest messages with a focused window around a linked message: the window's copy of the
 * focused message wins, the newest list's copy of every other.
 */
export function mergeFocusedWindow(base: readonly Message[], focused: readonly Message[], focusMessageId: string): Message[] {
  const byId = new Map<string, Message>();
  for (const message of focused) byId.set(message.id, message);
  for (const message of base) {
    if (message.id === focusMessageId && byId.has(message.id)) continue;
    byId.set(message.id, message);
  }
  return sortMessages([...byId.values()]);
}

export type FocusStatus = 'idle' | 'loading' | 'temporary' | 'ready' | 'missing';

export function focusStatus(messageId: string | null | undefined, messages: readonly Message[], loading: boolean, failed: boolean): FocusStatus {
  if (!messageId) return 'idle';
  if (loading) return 'loading';
  if (failed) return 'temporary';
  return messages.some((message) => message.id === messageId) ? 'ready' : 'missing';
}

/** A search text for a case-insensitive `like`: backslash, percent and underscore taken literally. */
export function likeContains(query: string): string {
  return `%${query.replace(/[\\%_]/g, (ch) => `\\${ch}`)}%`;
}

const SHARE_KINDS: ReadonlySet<string> = new Set(['issue', 'message', 'document', 'channel', 'view', 'sprint', 'project', 'workspace', 'call']);
const CANONICAL_UUID = /^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$/;
const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);

/** The further key each kind may carry, and its check. */
const EXTRA_KEYS: Partial<Record<ShareKindName, [string, (value: unknown) => boolean]>> = {
  issue: ['commentId', (v) => typeof v === 'string' && CANONICAL_UUID.test(v)],
  message: ['openThread', (v) => v === true],
  document: ['anchor', (v) => typeof v === 'string' && [...v].length >= 1 && [...v].length <= 256 && !v.includes('\0')],
  project: ['board', (v) => v === true],
};

/** A stored share reference, or null when it is anything but a well-formed version 1 reference. */
export function parseShareReference(value: unknown): ShareTarget | null {
  if (!isObject(value) || value.version !== 1 || !isObject(value.target)) return null;
  const { kind, id, ...rest } = value.target;
  if (typeof kind !== 'string' || !SHARE_KINDS.has(kind)) return null;
  if (typeof id !== 'string' || !CANONICAL_UUID.test(id)) return null;
  const target: ShareTarget = { kind: kind as ShareKindName, id };
  const extra = EXTRA_KEYS[kind as ShareKindName];
  for (const [key, field] of Object.entries(rest)) {
    if (!extra || extra[0] !== key || !extra[1](field)) return null;
    (target as unknown as Record<string, unknown>)[key] = field;
  }
  return target;
}
