// Marking and dismissing inbox rows: each write changes the cached list at once, puts back its own
// snapshot when it fails, and the list is read again after the last write settles.
import { useMutation, type MutationOptions, type QueryClient } from '@tanstack/react-query';
import type { SupabaseClient } from '@supabase/supabase-js';
import { notificationKeys, NOTIFICATION_WRITE, type Notification } from '../../app/chat/notifications';
import { notificationChannelId } from '../../app/chat/unread';
import { useChatWriteDeps } from '../../app/chat/writes';
import { logger } from '../../app/log/logger';
import { invalidateAfterLastMutation } from '../../app/query/query-client';

type Snapshot = { before: Notification[] | undefined };

export interface NotificationWriteDeps {
  client: SupabaseClient;
  queryClient: QueryClient;
}

/** The "like" pattern of a channel's in-app paths. */
const channelPathPattern = (channelId: string) => `/messages/${channelId.replace(/[\\%_]/g, (ch) => `\\${ch}`)}%`;

function writeOptions<T>(
  deps: NotificationWriteDeps,
  failureLog: string,
  change: (list: Notification[], input: T) => Notification[],
  request: (client: SupabaseClient, input: T) => PromiseLike<{ error: { message: string } | null }>,
): MutationOptions<void, Error, T, Snapshot> {
  const { client, queryClient } = deps;
  const key = notificationKeys.list();
  return {
    mutationKey: [NOTIFICATION_WRITE],
    async onMutate(input) {
      await queryClient.cancelQueries({ queryKey: key });
      const before = queryClient.getQueryData<Notification[]>(key);
      if (before) queryClient.setQueryData<Notification[]>(key, change(before, input));
      return { before };
    },
    async mutationFn(input) {
      const { error } = await request(client, input);
      if (error) {
        logger.error(failureLog, { error: error.message });
        throw new Error(error.message);
      }
    },
    onError(_error, _input, context) {
      if (context?.before !== undefined) queryClient.setQueryData(key, context.before);
    },
    onSettled: () => invalidateAfterLastMutation(queryClient, [NOTIFICATION_WRITE], [notificationKeys.all]),
  };
}

const readWhere = (list: Notification[], test: (note: Notification) => boolean) =>
  list.map((note) => (!note.read && test(note) ? { ...note, read: true } : note));

const now = () => new Date().toISOString();

export const markNotificationReadOptions = (deps: NotificationWriteDeps) =>
  writeOptions<string>(deps, '[features/notification-read] failed to mark read:', (list, id) => readWhere(list, (n) => n.id === id),
    (c, id) => c.from('notification').update({ read_at: now() }).eq('id', id).is('read_at', null));

export const markAllNotificationsReadOptions = (deps: NotificationWriteDeps) =>
  writeOptions<string>(deps, '[features/notification-read] failed to mark all read:', (list, ws) => readWhere(list, (n) => n.workspaceId === ws),
    (c, ws) => c.from('notification').update({ read_at: now() }).eq('workspace_id', ws).is('read_at', null));

export const markChannelNotificationsReadOptions = (deps: NotificationWriteDeps) =>
  writeOptions<string>(deps, '[features/notification-read] failed to mark channel read:',
    (list, channelId) => readWhere(list, (n) => notificationChannelId(n.url) === channelId),
    (c, channelId) => c.from('notification').update({ read_at: now() }).like('url', channelPathPattern(channelId)).is('read_at', null));

export const markProjectChatNotificationsReadOptions = (deps: NotificationWriteDeps) =>
  writeOptions<string>(deps, '[features/notification-read] failed to mark project chat read:',
    (list, projectId) => readWhere(list, (n) => n.projectId === projectId && (n.url ?? '').startsWith('/messages/') && notificationChannelId(n.url) !== null),
    (c, projectId) => c.from('notification').update({ read_at: now() }).eq('project_id', projectId).like('url', '/messages/%').is('read_at', null));

export const dismissNotificationOptions = (deps: NotificationWriteDeps) =>
  writeOptions<string>(deps, '[features/notification-read] failed to dismiss:', (list, id) => list.filter((n) => n.id !== id),
    (c, id) => c.from('notification').delete().eq('id', id));

export const useMarkNotificationRead = () => useMutation(markNotificationReadOptions(useChatWriteDeps()));
export const useMarkAllNotificationsRead = () => useMutation(markAllNotificationsReadOptions(useChatWriteDeps()));
export const useMarkChannelNotificationsRead = () => useMutation(markChannelNotificationsReadOptions(useChatWriteDeps()));
export const useMarkProjectChatNotificationsRead = () => useMutation(markProjectChatNotificationsReadOptions(useChatWriteDeps()));
export const useDismissNotification = () => useMutation(dismissNotificationOptions(useChatWriteDeps()));
