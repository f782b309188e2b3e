// The chat writes: each is a mutation with its optimistic cache change, undone on failure, and a
// refetch after the last write of its kind. Every failure is logged and shown as "Action failed".
import { useMutation, useQueryClient, type MutationOptions, type QueryClient } from '@tanstack/react-query';
import type { SupabaseClient, User } from '@supabase/supabase-js';
import { useMemo } from 'react';
import { useTranslations } from 'use-intl';
import { authStore } from '../auth/auth-store';
import { getSupabaseClient } from '../cloud/client';
import { errorMessage } from '../desktop/bridge';
import { randomId } from '../ids/random-id';
import { logger } from '../log/logger';
import { invalidateAfterLastMutation } from '../query/query-client';
import { useToast } from '../ui/toast';
import { invokeChat } from './fetchers';
import { chatKeys, messageWriteKey, reactionWriteKey } from './keys';
import { attachmentPath, OPTIMISTIC_PREFIX, sortMessages, type ChatMember, type Message, type MessageAuthor, type MessageReaction, type NotifyPref } from './records';

/** What the writes need from their surroundings; the hooks fill it from the window, tests directly. */
export interface ChatWriteDeps {
  client: SupabaseClient;
  queryClient: QueryClient;
  /** The signed-in user, read when a write starts. */
  user(): User | null;
  /** Shows a failure to the user (already worded). */
  notifyFailure(message: string): void;
}

export interface SendInput {
  body: string;
  threadRootId?: string | null;
  alsoSentToChannel?: boolean;
  files?: readonly File[];
}

/** Handed back when a send fails, so the composer gets its text and files again. */
export interface FailedSend {
  channelId: string;
  input: SendInput;
  message: string;
}

export const NO_SENDER = '[features/chat-send] cannot send without an authenticated user';

const metaText = (user: User, key: string): string => {
  const value = (user.user_metadata as Record<string, unknown> | undefined)?.[key];
  return typeof value === 'string' ? value : '';
};

/** The sender as the optimistic message shows it: the project member profile, else the session's metadata. */
export function optimisticAuthor(queryClient: QueryClient, user: User): MessageAuthor {
  let member: ChatMember | undefined;
  for (const [, members] of queryClient.getQueriesData<ChatMember[]>({ queryKey: ['chat', 'members'] })) {
    member = members?.find((entry) => entry.userId === user.id);
    if (member) break;
  }
  return {
    id: user.id,
    displayName: member?.displayName || metaText(user, 'name') || metaText(user, 'full_name') || '',
    accountName: member?.accountName || metaText(user, 'user_name') || '',
    avatarUrl: member?.avatarUrl ?? null,
  };
}

interface SendContext {
  optimisticId: string | null;
}

function logged(text: string, error: { message: string }): Error {
  logger.error(text, { error: error.message });
  return new Error(error.message);
}

/**
 * Sending: upload the files, store the message, then its attachment rows. A failure takes back
 * only this send's optimistic message, removes a stored message whose attachments failed, and
 * hands the text and files back through `onFailed`.
 */
export function sendMessageOptions(
  channelId: string,
  deps: ChatWriteDeps,
  onFailed?: (failed: FailedSend) => void,
): MutationOptions<string, Error, SendInput, SendContext> {
  const { client, queryClient } = deps;
  const messagesKey = chatKeys.messages(channelId);
  return {
    mutationKey: messageWriteKey(channelId),
    async onMutate(input) {
      const user = deps.user();
      if (!user) return { optimisticId: null };
      await queryClient.cancelQueries({ queryKey: messagesKey });
      const now = new Date().toISOString();
      const optimistic: Message = {
        id: `${OPTIMISTIC_PREFIX}${randomId()}`,
        channelId,
        authorId: user.id,
        body: input.body,
        threadRootId: input.threadRootId ?? null,
        alsoSentToChannel: input.alsoSentToChannel ?? false,
        edited: false,
        createdAt: now,
        updatedAt: now,
        author: optimisticAuthor(queryClient, user),
        attachments: [],
      };
      queryClient.setQueryData<Message[]>(messagesKey, (list) => [...(list ?? []), optimistic]);
      return { optimisticId: optimistic.id };
    },
    async mutationFn(input) {
      const user = deps.user();
      if (!user) throw new Error(NO_SENDER);
      const uploaded: { path: string; file: File; mimeType: string }[] = [];
      for (const file of input.files ?? []) {
        const path = attachmentPath(channelId, user.id, randomId(), file.name);
        const mimeType = file.type || 'application/octet-stream';
        const { error } = await client.storage.from('chat-attachments').upload(path, file, { contentType: mimeType, upsert: false });
        if (error) throw logged('[features/chat-send] failed to upload attachment:', error);
        uploaded.push({ path, file, mimeType });
      }
      const stored = await client
        .from('message')
        .insert({
          channel_id: channelId,
          author_id: user.id,
          body: input.body,
          thread_root_id: input.threadRootId ?? null,
          also_sent_to_channel: input.alsoSentToChannel ?? false,
        })
        .select('id')
        .single();
      if (stored.error) throw logged('[features/chat-send] failed to send message:', stored.error);
      const messageId = (stored.data as { id: string }).id;
      if (uploaded.length > 0) {
        const { error } = await client.from('message_attachment').insert(
          uploaded.map(({ path, file, mimeType }) => ({ message_id: messageId, path, file_name: file.name, mime_type: mimeType, size_bytes: file.size })),
        );
        if (error) {
          const failure = logged('[features/chat-send] failed to attach files to message:', error);
          // A message without its files is no message: take the stored row back.
          const removed = await client.from('message').delete().eq('id', messageId);
          if (removed.error) logger.error('[features/chat-send] failed to remove the half-sent message:', { error: removed.error.message });
          throw failure;
        }
      }
      return messageId;
    },
    onError(error, input, context) {
      const optimisticId = context?.optimisticId;
      if (optimisticId) queryClient.setQueryData<Message[]>(messagesKey, (list) => list?.filter((message) => message.id !== optimisticId));
      const message = errorMessage(error);
      deps.notifyFailure(message);
      onFailed?.({ channelId, input, message });
    },
    onSettled() {
      invalidateAfterLastMutation(queryClient, messageWriteKey(channelId), [messagesKey, chatKeys.focusedMessagesInChannel(channelId)]);
    },
  };
}

export function editMessageOptions(channelId: string, deps: ChatWriteDeps): MutationOptions<void, Error, { id: string; body: string }> {
  const { client, queryClient } = deps;
  return {
    mutationKey: messageWriteKey(channelId),
    async mutationFn({ id, body }) {
      const { data, error } = await client.from('message').update({ body, edited_at: new Date().toISOString() }).eq('id', id).select('id');
      if (error) throw logged('[features/chat-send] failed to edit message:', error);
      if (!data?.length) throw logged('[features/chat-send] failed to edit message:', { message: 'Message not found' });
    },
    onError: (error) => deps.notifyFailure(errorMessage(error)),
    onSettled() {
      invalidateAfterLastMutation(queryClient, messageWriteKey(channelId), [chatKeys.messages(channelId), chatKeys.focusedMessagesInChannel(channelId)]);
    },
  };
}

export function deleteMessageOptions(channelId: string, deps: ChatWriteDeps): MutationOptions<void, Error, { id: string }, { removed: Message | null }> {
  const { client, queryClient } = deps;
  const messagesKey = chatKeys.messages(channelId);
  return {
    mutationKey: messageWriteKey(channelId),
    async onMutate({ id }) {
      await queryClient.cancelQueries({ queryKey: messagesKey });
      const removed = queryClient.getQueryData<Message[]>(messagesKey)?.find((message) => message.id === id) ?? null;
      queryClient.setQueryData<Message[]>(messagesKey, (list) => list?.filter((message) => message.id !== id));
      return { removed };
    },
    async mutationFn({ id }) {
      const { error } = await client.from('message').delete().eq('id', id);
      if (error) throw logged('[features/chat-send] failed to delete message:', error);
    },
    onError(error, _input, context) {
      const removed = context?.removed;
      // Put back only this message, so other writes' optimistic changes stay.
      if (removed) {
        queryClient.setQueryData<Message[]>(messagesKey, (list) =>
          list && !list.some((message) => message.id === removed.id) ? sortMessages([...list, removed]) : list);
      }
      deps.notifyFailure(errorMessage(error));
    },
    onSettled() {
      invalidateAfterLastMutation(queryClient, messageWriteKey(channelId), [messagesKey, chatKeys.focusedMessagesInChannel(channelId)]);
    },
  };
}

export interface ToggleReactionInput {
  messageId: string;
  emoji: string;
  reactedByMe: boolean;
}

export function toggleReactionOptions(
  channelId: string,
  deps: ChatWriteDeps,
): MutationOptions<void, Error, ToggleReactionInput, { before: MessageReaction[] | undefined }> {
  const { client, queryClient } = deps;
  const key = chatKeys.reactions(channelId);
  return {
    mutationKey: reactionWriteKey(channelId),
    async onMutate({ messageId, emoji, reactedByMe }) {
      await queryClient.cancelQueries({ queryKey: key });
      const before = queryClient.getQueryData<MessageReaction[]>(key);
      const me = deps.user()?.id;
      if (me) {
        queryClient.setQueryData<MessageReaction[]>(key, (list = []) =>
          reactedByMe
            ? list.filter((r) => !(r.messageId === messageId && r.userId === me && r.emoji === emoji))
            : [...list, { id: `${OPTIMISTIC_PREFIX}${randomId()}`, messageId, userId: me, emoji, createdAt: new Date().toISOString() }],
        );
      }
      return { before };
    },
    async mutationFn({ messageId, emoji, reactedByMe }) {
      const me = deps.user()?.id;
      if (!me) throw new Error('[features/chat-reactions] cannot react without an authenticated user');
      if (reactedByMe) {
        const { error } = await client.from('message_reaction').delete().eq('message_id', messageId).eq('user_id', me).eq('emoji', emoji);
        if (error) throw logged('[features/chat-reactions] failed to remove reaction:', error);
      } else {
        const { error } = await client.from('message_reaction').insert({ message_id: messageId, user_id: me, emoji });
        if (error) throw logged('[features/chat-reactions] failed to add reaction:', error);
      }
    },
    onError(error, _input, context) {
      if (context) queryClient.setQueryData(key, context.before);
      deps.notifyFailure(errorMessage(error));
    },
    onSettled() {
      invalidateAfterLastMutation(queryClient, reactionWriteKey(channelId), [key]);
    },
  };
}

export function togglePinOptions(channelId: string, deps: ChatWriteDeps): MutationOptions<void, Error, { messageId: string; pinned: boolean }> {
  const { client, queryClient } = deps;
  return {
    async mutationFn({ messageId, pinned }) {
      const me = deps.user()?.id;
      if (!me) throw new Error('[features/chat-pin] cannot pin without an authenticated user');
      if (pinned) {
        const { error } = await client.from('message_pin').delete().eq('message_id', messageId);
        if (error) throw logged('[features/chat-pin] failed to unpin message:', error);
      } else {
        const { error } = await client.from('message_pin').insert({ message_id: messageId, pinned_by: me });
        if (error) throw logged('[features/chat-pin] failed to pin message:', error);
      }
    },
    onError: (error) => deps.notifyFailure(errorMessage(error)),
    onSettled: () => void queryClient.invalidateQueries({ queryKey: chatKeys.pins(channelId) }),
  };
}

export function setNotifyPrefOptions(channelId: string, deps: ChatWriteDeps): MutationOptions<void, Error, { notifyPref: NotifyPref }> {
  return {
    async mutationFn({ notifyPref }) {
      await invokeChat(deps.client, { action: 'set_notify_pref', channelId, notifyPref }, '[features/chat-mute] failed to set notify pref:');
    },
    onError: (error) => deps.notifyFailure(errorMessage(error)),
    onSettled: () => void deps.queryClient.invalidateQueries({ queryKey: chatKeys.myMemberships() }),
  };
}

export function createChannelOptions(
  projectId: string | null | undefined,
  deps: ChatWriteDeps,
): MutationOptions<string, Error, { name: string; kind: 'public' | 'private' }> {
  return {
    async mutationFn({ name, kind }) {
      if (!deps.user()) throw new Error('[features/chat-channels] cannot create channel without an authenticated user');
      if (!projectId) throw new Error('[features/chat-channels] cannot create channel without an active project');
      const reply = await invokeChat<{ channelId?: string } | null>(
        deps.client,
        { action: 'create_channel', projectId, name, kind },
        '[features/chat-channels] failed to create channel:',
      );
      if (!reply?.channelId) throw logged('[features/chat-channels] failed to create channel:', { message: 'failed to create channel' });
      return reply.channelId;
    },
    onError: (error) => deps.notifyFailure(errorMessage(error)),
    onSettled: () => {
      if (projectId) void deps.queryClient.invalidateQueries({ queryKey: chatKeys.channels(projectId) });
    },
  };
}

export function createDmOptions(
  projectId: string | null | undefined,
  deps: ChatWriteDeps,
): MutationOptions<{ channelId: string; existing?: boolean }, Error, readonly string[]> {
  return {
    async mutationFn(memberIds) {
      if (!projectId) throw new Error('[features/chat-dm] cannot start dm without an active project');
      const reply = await invokeChat<{ channelId?: string; existing?: boolean } | null>(
        deps.client,
        { action: 'create_dm', projectId, memberIds: [...memberIds] },
        '[features/chat-dm] failed to start dm:',
      );
      if (!reply?.channelId) throw logged('[features/chat-dm] failed to start dm:', { message: 'failed to start dm' });
      return { ...reply, channelId: reply.channelId };
    },
    onError: (error) => deps.notifyFailure(errorMessage(error)),
    onSettled: () => {
      if (!projectId) return;
      void deps.queryClient.invalidateQueries({ queryKey: chatKeys.channels(projectId) });
      void deps.queryClient.invalidateQueries({ queryKey: chatKeys.dmPeers(projectId) });
    },
  };
}

/** The writes' surroundings in a window: its client, query client, session and toast. */
export function useChatWriteDeps(): ChatWriteDeps {
  const queryClient = useQueryClient();
  const toast = useToast();
  const t = useTranslations('common');
  return useMemo(
    () => ({
      client: getSupabaseClient(),
      queryClient,
      user: () => authStore.getState().user,
      notifyFailure: (message: string) => toast(t('actionFailed', { message }), 'error'),
    }),
    [queryClient, toast, t],
  );
}

export function useSendMessage(channelId: string, onFailed?: (failed: FailedSend) => void) {
  const deps = useChatWriteDeps();
  return useMutation(sendMessageOptions(channelId, deps, onFailed));
}

export function useEditMessage(channelId: string) {
  return useMutation(editMessageOptions(channelId, useChatWriteDeps()));
}

export function useDeleteMessage(channelId: string) {
  return useMutation(deleteMessageOptions(channelId, useChatWriteDeps()));
}

export function useToggleReaction(channelId: string) {
  return useMutation(toggleReactionOptions(channelId, useChatWriteDeps()));
}

export function useTogglePin(channelId: string) {
  return useMutation(togglePinOptions(channelId, useChatWriteDeps()));
}

export function useSetNotifyPref(channelId: string) {
  return useMutation(setNotifyPrefOptions(channelId, useChatWriteDeps()));
}

export function useCreateChannel(projectId: string | null | undefined) {
  return useMutation(createChannelOptions(projectId, useChatWriteDeps()));
}

export function useCreateDm(projectId: string | null | undefined) {
  return useMutation(createDmOptions(projectId, useChatWriteDeps()));
}
