import { useQuery } from '@tanstack/react-query';
import { AtSign, Bot, MessageCircle, User } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { useLocale, useTranslations } from 'use-intl';
import { useChatMembers } from '../../app/chat/hooks';
import { MemberAvatar } from '../../app/chat/member-avatar';
import { MessageTextRun } from '../../app/chat/message-body';
import { fetchNotifications, notificationKeys, useNotificationList, type Notification } from '../../app/chat/notifications';
import { getSupabaseClient } from '../../app/cloud/client';
import { useCurrentWorkspace } from '../../app/context/hooks';
import { workNavStore } from '../../app/context/work-nav-store';
import { useRouter } from '../../app/router/nav-adapter';
import { cappedCount } from '../../app/shell/rules';
import { Button } from '../../app/ui/button';
import { cn } from '../../app/ui/cn';
import { SkeletonRows } from '../../app/ui/skeleton';
import { useMemberDirectory } from '../../app/work/hooks';
import { useIsAuthenticated } from '../../app/work/session';
import { minutesSince, notificationLineKey, relativeAge } from './lines';
import { useDismissNotification, useMarkAllNotificationsRead, useMarkNotificationRead } from './notification-writes';

type Tab = 'all' | 'unread' | 'mentions' | 'messages' | 'assignments';
const TABS: ReadonlyArray<[Tab, string, (note: Notification) => boolean]> = [
  ['all', 'tabAll', () => true],
  ['unread', 'tabUnread', (note) => !note.read],
  ['mentions', 'tabMentions', (note) => note.type === 'mention'],
  ['messages', 'tabMessages', (note) => note.type === 'message'],
  ['assignments', 'tabAssignments', (note) => note.type === 'assigned'],
];

function useNotificationsLoading(): boolean {
  const signedIn = useIsAuthenticated();
  return useQuery({
    queryKey: notificationKeys.list(),
    queryFn: () => fetchNotifications(getSupabaseClient()),
    enabled: signedIn,
    staleTime: Infinity,
    select: () => null,
    notifyOnChangeProps: ['isLoading'],
  }).isLoading;
}

/** The inbox rows of one workspace (none without one). */
/** A notification's excerpt with its mentions shown as the project's members' names, as chat shows them. */
function NoteSnippet({ note }: { note: Notification }) {
  const members = useChatMembers(note.projectId);
  return (
    <span data-slot="notification-snippet" className="line-clamp-2 text-sm text-muted-foreground">
      <MessageTextRun body={note.snippet} mentions={members} />
    </span>
  );
}

export function useNotifications(workspaceId: string | null | undefined): Notification[] {
  const list = useNotificationList();
  return useMemo(() => (workspaceId ? list.filter((note) => note.workspaceId === workspaceId) : []), [list, workspaceId]);
}

function useMinuteClock(): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 60_000);
    return () => clearInterval(timer);
  }, []);
  return now;
}

function TypeBadge({ note }: { note: Notification }) {
  const Icon = note.type === 'mention' ? AtSign : note.type === 'message' ? MessageCircle : note.type === 'agent_run' ? Bot : User;
  return (
    <span className="absolute -right-1 -bottom-1 flex size-4 items-center justify-center rounded-full border border-background bg-muted">
      <Icon className="size-2.5" aria-hidden />
    </span>
  );
}

export function NotificationsPage() {
  const t = useTranslations('Notifications');
  const locale = useLocale();
  const workspaceId = useCurrentWorkspace()?.id ?? null;
  const rows = useNotifications(workspaceId);
  const loading = useNotificationsLoading();
  const directory = useMemberDirectory();
  const now = useMinuteClock();
  const { push } = useRouter();
  const [tab, setTab] = useState<Tab>('all');
  const markRead = useMarkNotificationRead();
  const markAll = useMarkAllNotificationsRead();
  const dismiss = useDismissNotification();
  const unread = rows.filter((note) => !note.read).length;
  const matches = rows.filter(TABS.find(([id]) => id === tab)![2]);

  const open = (note: Notification) => {
    if (!note.read) markRead.mutate(note.id);
    if (note.workspaceId) workNavStore.getState().requestScope(note.workspaceId, note.projectId ?? '');
    if (note.url) push(note.url);
  };

  return (
    <div data-slot="notifications-page" className="mx-auto flex w-full max-w-3xl flex-col gap-4 p-6">
      <header className="flex items-start gap-3">
        <div className="flex-1">
          <h1 className="text-xl font-semibold">
            {t('inbox')} <span className="text-sm font-normal text-muted-foreground">{unread > 0 ? t('unreadCount', { count: unread }) : t('totalCount', { count: rows.length })}</span>
          </h1>
          <p className="text-sm text-muted-foreground">{t('subtitle')}</p>
        </div>
        <Button variant="outline" size="sm" disabled={unread === 0 || !workspaceId} onClick={() => workspaceId && markAll.mutate(workspaceId)}>
          {t('markAllRead')}
        </Button>
      </header>
      <div role="tablist" className="flex gap-1 border-b border-border">
        {TABS.map(([id, key]) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={tab === id}
            onClick={() => setTab(id)}
            className={cn('-mb-px flex items-center gap-1 border-b-2 px-3 py-2 text-sm', tab === id ? 'border-primary font-medium' : 'border-transparent text-muted-foreground')}
          >
            {t(key)}
            {id === 'unread' && unread > 0 && <span className="rounded-full bg-notification px-1.5 text-[10px] leading-4 text-white">{cappedCount(unread)}</span>}
          </button>
        ))}
      </div>
      {rows.length === 0 && (loading || !workspaceId) ? (
        <SkeletonRows rows={5} label={t('loading')} />
      ) : rows.length === 0 ? (
        <p className="py-12 text-center text-muted-foreground">{t('caughtUp')}</p>
      ) : matches.length === 0 ? (
        <p className="py-12 text-center text-muted-foreground">{t('noMatch')}</p>
      ) : (
        <ul className="flex flex-col">
          {matches.map((note) => {
            const member = note.actorUserId ? directory.find((m) => m.userId === note.actorUserId || m.id === note.actorUserId) : undefined;
            const actor = member?.name || note.actorLogin || '';
            const person = member ? { displayName: member.name, accountName: member.accountName, avatarUrl: member.avatarUrl } : note.actorLogin ? { accountName: note.actorLogin } : null;
            const key = notificationLineKey(note, actor !== '');
            const title = note.subjectType === 'channel_message' && note.title === '' ? t('directMessage') : note.title;
            return (
              <li key={note.id} data-slot="notification-row" data-unread={!note.read || undefined} className={cn('group flex items-start gap-3 rounded-md p-3', !note.read && 'bg-primary/5')}>
                <button type="button" className="flex min-w-0 flex-1 items-start gap-3 text-left" onClick={() => open(note)}>
                  <span className={cn('mt-2 size-2 shrink-0 rounded-full', !note.read ? 'bg-primary' : 'bg-transparent')} aria-label={!note.read ? t('unread') : undefined} />
                  <span className="relative shrink-0">
                    <MemberAvatar user={person} size={32} />
                    <TypeBadge note={note} />
                  </span>
                  <span className="flex min-w-0 flex-1 flex-col gap-0.5">
                    <span className="text-sm" data-slot="notification-line">{t(key, { actor })}</span>
                    {title && <span className="text-sm font-medium">{title}</span>}
                    {note.snippet && <NoteSnippet note={note} />}
                    <span className="text-xs text-muted-foreground">{relativeAge(minutesSince(note.createdAt, now), locale)}</span>
                  </span>
                </button>
                <Button size="sm" variant="ghost" onClick={() => dismiss.mutate(note.id)}>
                  {t('archive')}
                </Button>
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
