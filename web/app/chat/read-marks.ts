// The user's read marks of channels and threads, and the rule by which an open channel marks
// itself read.
import { useMutation, type MutationOptions } from '@tanstack/react-query';
import { useCallback, useEffect, useRef, useState } from 'react';
import { errorMessage } from '../desktop/bridge';
import { logger } from '../log/logger';
import { invalidateAfterLastMutation } from '../query/query-client';
import { chatKeys, readWriteKey } from './keys';
import type { ReadState } from './records';
import { shouldAutoMarkRead } from './unread';
import { useChatWriteDeps, type ChatWriteDeps } from './writes';

const NO_USER = '[features/chat-read] cannot';

function withMarks(list: readonly ReadState[] | undefined, channelIds: readonly string[], lastReadAt: string): ReadState[] {
  const next = [...(list ?? [])];
  for (const channelId of channelIds) {
    const index = next.findIndex((state) => state.channelId === channelId);
    if (index >= 0) next[index] = { channelId, lastReadAt };
    else next.push({ channelId, lastReadAt });
  }
  return next;
}

/** One upsert of channel marks, with its optimistic change; `what` names it in errors and logs. */
function channelMarkOptions(
  deps: ChatWriteDeps,
  what: { noUser: string; failed: string },
  plan: (input: never) => { channelIds: string[]; lastReadAt: string },
): MutationOptions<void, Error, never, { before: ReadState[] | undefined }> {
  const { client, queryClient } = deps;
  const key = chatKeys.readStates();
  return {
    mutationKey: readWriteKey(),
    async onMutate(input) {
      if (!deps.user()) return { before: undefined };
      const { channelIds, lastReadAt } = plan(input);
      await queryClient.cancelQueries({ queryKey: key });
      const before = queryClient.getQueryData<ReadState[]>(key);
      if (channelIds.length) queryClient.setQueryData<ReadState[]>(key, (list) => withMarks(list, channelIds, lastReadAt));
      return { before };
    },
    async mutationFn(input) {
      const user = deps.user();
      if (!user) throw new Error(`${NO_USER} ${what.noUser} without an authenticated user`);
      const { channelIds, lastReadAt } = plan(input);
      if (channelIds.length === 0) return;
      const updatedAt = new Date().toISOString();
      const { error } = await client
        .from('channel_read_state')
        .upsert(channelIds.map((channelId) => ({ channel_id: channelId, user_id: user.id, last_read_at: lastReadAt, updated_at: updatedAt })), {
          onConflict: 'channel_id,user_id',
        });
      if (error) {
        logger.error(what.failed, { error: error.message });
        throw new Error(error.message);
      }
    },
    onError(error, _input, context) {
      if (context?.before !== undefined) queryClient.setQueryData(key, context.before);
      deps.notifyFailure(errorMessage(error));
    },
    onSettled: () => invalidateAfterLastMutation(queryClient, readWriteKey(), [key]),
  };
}

export function markChannelReadOptions(channelId: string, deps: ChatWriteDeps) {
  return channelMarkOptions(deps, { noUser: 'mark read', failed: '[features/chat-read] failed to mark channel read:' }, () => ({
    channelIds: [channelId],
    lastReadAt: new Date().toISOString(),
  })) as MutationOptions<void, Error, void, { before: ReadState[] | undefined }>;
}

/** The instant just before a message, so it and everything after it count as unread again. */
export function unreadMarkBefore(createdAt: string): string {
  const at = Date.parse(createdAt);
  if (Number.isNaN(at)) throw new Error(`[features/chat-read] invalid timestamp: ${createdAt}`);
  return new Date(at - 1).toISOString();
}

export function markChannelUnreadOptions(channelId: string, deps: ChatWriteDeps) {
  return channelMarkOptions(deps, { noUser: 'mark unread', failed: '[features/chat-read] failed to mark channel read:' }, (createdAt: string) => ({
    channelIds: [channelId],
    lastReadAt: unreadMarkBefore(createdAt),
  })) as unknown as MutationOptions<void, Error, string, { before: ReadState[] | undefined }>;
}

export function markChannelsReadOptions(deps: ChatWriteDeps) {
  return channelMarkOptions(deps, { noUser: 'mark all read', failed: '[features/chat-read] failed to mark channels read:' }, (channelIds: readonly string[]) => ({
    channelIds: [...channelIds],
    lastReadAt: new Date().toISOString(),
  })) as unknown as MutationOptions<void, Error, readonly string[], { before: ReadState[] | undefined }>;
}

export function markThreadReadOptions(
  deps: ChatWriteDeps,
): MutationOptions<void, Error, { rootId: string; lastReadAt: string }, { before: Record<string, string> | undefined }> {
  const { client, queryClient } = deps;
  const key = chatKeys.threadReadStates();
  return {
    mutationKey: readWriteKey(),
    async onMutate({ rootId, lastReadAt }) {
      if (!deps.user()) return { before: undefined };
      await queryClient.cancelQueries({ queryKey: key });
      const before = queryClient.getQueryData<Record<string, string>>(key);
      queryClient.setQueryData<Record<string, string>>(key, (map) => ({ ...map, [rootId]: lastReadAt }));
      return { before };
    },
    async mutationFn({ rootId, lastReadAt }) {
      const user = deps.user();
      if (!user) throw new Error(`${NO_USER} mark thread read without an authenticated user`);
      const { error } = await client
        .from('thread_read_state')
        .upsert({ thread_root_id: rootId, user_id: user.id, last_read_at: lastReadAt, updated_at: new Date().toISOString() }, {
          onConflict: 'thread_root_id,user_id',
        });
      if (error) {
        logger.error('[features/chat-read] failed to mark thread read:', { error: error.message });
        throw new Error(error.message);
      }
    },
    onError(error, _input, context) {
      if (context?.before !== undefined) queryClient.setQueryData(key, context.before);
      deps.notifyFailure(errorMessage(error));
    },
    onSettled: () => invalidateAfterLastMutation(queryClient, readWriteKey(), [key]),
  };
}

export function useMarkChannelRead(channelId: string) {
  return useMutation(markChannelReadOptions(channelId, useChatWriteDeps()));
}

export function useMarkChannelUnread(channelId: string) {
  return useMutation(markChannelUnreadOptions(channelId, useChatWriteDeps()));
}

export function useMarkChannelsRead() {
  return useMutation(markChannelsReadOptions(useChatWriteDeps()));
}

export function useMarkThreadRead() {
  return useMutation(markThreadReadOptions(useChatWriteDeps()));
}

const documentVisible = () => typeof document === 'undefined' || document.visibilityState !== 'hidden';
const documentFocused = () => typeof document !== 'undefined' && document.hasFocus();

/**
 * Marks an open channel read (through `onRead`) while the page is visible and focused, the list
 * is at its bottom and there is something unread, until `suppress` is called.
 */
export function useAutoMarkRead({ hasUnread, atBottom, onRead }: { hasUnread: boolean; atBottom: boolean; onRead(): void }): { suppress(): void } {
  const [visible, setVisible] = useState(documentVisible);
  const [focused, setFocused] = useState(documentFocused);
  const [suppressed, setSuppressed] = useState(false);
  const read = useRef(onRead);
  read.current = onRead;

  useEffect(() => {
    const onVisibility = () => setVisible(documentVisible());
    const onFocus = () => setFocused(true);
    const onBlur = () => setFocused(false);
    document.addEventListener('visibilitychange', onVisibility);
    window.addEventListener('focus', onFocus);
    window.addEventListener('blur', onBlur);
    return () => {
      document.removeEventListener('visibilitychange', onVisibility);
      window.removeEventListener('focus', onFocus);
      window.removeEventListener('blur', onBlur);
    };
  }, []);

  useEffect(() => {
    if (shouldAutoMarkRead(visible, focused, atBottom, hasUnread, suppressed)) read.current();
  }, [visible, focused, atBottom, hasUnread, suppressed]);

  const suppress = useCallback(() => setSuppressed(true), []);
  return { suppress };
}
