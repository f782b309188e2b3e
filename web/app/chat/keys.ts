import type { QueryClient } from '@tanstack/react-query';

/** Query keys of the chat data; every one begins with "chat". */
export const chatKeys = {
  all: ['chat'] as const,
  channels: (projectId: string) => ['chat', 'channels', projectId] as const,
  channel: (channelId: string) => ['chat', 'channel', channelId] as const,
  messages: (channelId: string) => ['chat', 'messages', channelId] as const,
  focusedMessagesInChannel: (channelId: string) => ['chat', 'focused-messages', channelId] as const,
  focusedMessages: (channelId: string, messageId: string) => ['chat', 'focused-messages', channelId, messageId] as const,
  thread: (rootId: string) => ['chat', 'thread', rootId] as const,
  reactions: (channelId: string) => ['chat', 'reactions', channelId] as const,
  readStates: () => ['chat', 'read-states'] as const,
  threadReadStates: () => ['chat', 'thread-read-states'] as const,
  unreadSlices: (projectId: string) => ['chat', 'unread-slices', projectId] as const,
  pins: (channelId: string) => ['chat', 'pins', channelId] as const,
  myMemberships: () => ['chat', 'my-memberships'] as const,
  members: (projectId: string) => ['chat', 'members', projectId] as const,
  dmPeers: (projectId: string) => ['chat', 'dm-peers', projectId] as const,
  search: (projectId: string, query: string) => ['chat', 'search', projectId, query] as const,
  attachmentUrl: (path: string) => ['chat', 'attachment-url', path] as const,
};

export const MESSAGE_WRITE = 'chat-message-write';
export const REACTION_WRITE = 'chat-reaction-write';
export const READ_WRITE = 'chat-read-write';
const CHAT_WRITE_KEYS = [MESSAGE_WRITE, REACTION_WRITE, READ_WRITE] as const;

export const messageWriteKey = (channelId: string) => [MESSAGE_WRITE, channelId] as const;
export const reactionWriteKey = (channelId: string) => [REACTION_WRITE, channelId] as const;
export const readWriteKey = () => [READ_WRITE] as const;

/** True while any chat write is in flight; the realtime layer holds its refetches back meanwhile. */
export function isChatMutating(client: QueryClient): boolean {
  return CHAT_WRITE_KEYS.some((key) => client.isMutating({ mutationKey: [key] }) > 0);
}
