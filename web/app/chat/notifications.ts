// The inbox list as the chat counts and the desktop badge read it: the newest 100 of the user's
// notification rows, refreshed only by invalidation.
import { useQuery, type QueryClient } from '@tanstack/react-query';
import type { SupabaseClient } from '@supabase/supabase-js';
import { useMemo } from 'react';
import { authStore } from '../auth/auth-store';
import { getSupabaseClient } from '../cloud/client';
import { logger } from '../log/logger';
import { notificationChannelId } from './unread';

export const NOTIFICATION_COLUMNS =
  'id, type, workspace_id, project_id, actor_user_id, actor_login, subject_type, subject_id, title, snippet, url, read_at, created_at';

export const notificationKeys = {
  all: ['notifications'] as const,
  list: () => ['notifications', 'list'] as const,
};
export const NOTIFICATION_WRITE = 'notification-write';

export interface Notification {
  id: string;
  type: string;
  workspaceId: string | null;
  projectId: string | null;
  actorUserId: string | null;
  actorLogin: string | null;
  subjectType: string | null;
  subjectId: string | null;
  title: string;
  snippet: string;
  url: string | null;
  read: boolean;
  createdAt: string;
}

interface NotificationRow {
  id: string;
  type: string;
  workspace_id: string | null;
  project_id: string | null;
  actor_user_id: string | null;
  actor_login: string | null;
  subject_type: string | null;
  subject_id: string | null;
  title: string | null;
  snippet: string | null;
  url: string | null;
  read_at: string | null;
  created_at: string;
}

function notificationFromRow(row: NotificationRow): Notification {
  return {
    id: row.id,
    type: row.type,
    workspaceId: row.workspace_id,
    projectId: row.project_id,
    actorUserId: row.actor_user_id,
    actorLogin: row.actor_login,
    subjectType: row.subject_type,
    subjectId: row.subject_id,
    title: row.title ?? '',
    snippet: row.snippet ?? '',
    url: row.url,
    read: row.read_at !== null,
    createdAt: row.created_at,
  };
}

export async function fetchNotifications(client: SupabaseClient): Promise<Notification[]> {
  const { data, error } = await client.from('notification').select(NOTIFICATION_COLUMNS).order('created_at', { ascending: false }).limit(100);
  if (error) {
    logger.error('[entities/notification] failed to fetch notifications:', { error: error.message });
    throw new Error(error.message);
  }
  return ((data ?? []) as NotificationRow[]).map(notificationFromRow);
}

export function prefetchNotifications(queryClient: QueryClient, client: SupabaseClient = getSupabaseClient()): Promise<void> {
  return queryClient.prefetchQuery({ queryKey: notificationKeys.list(), queryFn: () => fetchNotifications(client), staleTime: Infinity });
}

const EMPTY: readonly Notification[] = Object.freeze([]);

/** The cached inbox list (empty until loaded); read only while signed in. */
export function useNotificationList(): readonly Notification[] {
  const signedIn = authStore((state) => state.isAuthenticated);
  const query = useQuery({
    queryKey: notificationKeys.list(),
    queryFn: () => fetchNotifications(getSupabaseClient()),
    enabled: signedIn,
    staleTime: Infinity,
  });
  return query.data ?? EMPTY;
}

/** Unread chat mentions per channel. */
export function channelMentionCounts(list: readonly Notification[]): Map<string, number> {
  const counts = new Map<string, number>();
  for (const note of list) {
    if (note.read || note.type !== 'mention' || note.subjectType !== 'channel_message') continue;
    const channelId = notificationChannelId(note.url);
    if (channelId) counts.set(channelId, (counts.get(channelId) ?? 0) + 1);
  }
  return counts;
}

export function useChannelMentionCounts(): Map<string, number> {
  const list = useNotificationList();
  return useMemo(() => channelMentionCounts(list), [list]);
}

/** Unread mentions and messages in all workspaces: what the desktop badge shows. */
export function unreadBadgeCount(list: readonly Notification[]): number {
  return list.filter((note) => !note.read && (note.type === 'mention' || note.type === 'message')).length;
}

export function useUnreadBadgeCount(): number {
  const list = useNotificationList();
  return useMemo(() => unreadBadgeCount(list), [list]);
}
