import { ArrowLeft, Inbox, MessagesSquare } from 'lucide-react';
import { useTranslations } from 'use-intl';
import { useChannels, useChannelUnreadStates } from '../../app/chat/hooks';
import { useMarkChannelsRead } from '../../app/chat/read-marks';
import { useCurrentProject, useWorkNavSync } from '../../app/context/hooks';
import { useHotkey, useIsMac } from '../../app/hotkeys/provider';
import { formatHotkey } from '../../app/hotkeys/spec';
import { useRouter } from '../../app/router/nav-adapter';
import { useMarkProjectChatNotificationsRead } from '../inbox/notification-writes';
import { chatNavStore } from './chat-nav-store';
import { nextChannel, sortChannelsForList } from './channel-order';
import { useIsLargeWindow } from './large-window';
import { useBackOrPush } from './navigation-counter';
import { useOpenChannel } from './open-channel';
import { ProjectChannelList } from './project-channel-list';
import { StatusMenu } from './status-menu';

/** Alt+arrows between channels and Shift+Escape to read everything, while the sidebar shows. */
function useChannelKeys(projectId: string | null, enabled: boolean) {
  const channels = useChannels(projectId);
  const states = useChannelUnreadStates(channels);
  const openChannel = useOpenChannel();
  const markChannels = useMarkChannelsRead();
  const markNotes = useMarkProjectChatNotificationsRead();
  const move = (direction: 'next' | 'prev', unreadOnly: boolean) => {
    const active = chatNavStore.getState().activeChannelId;
    const { topics, dms } = sortChannelsForList(channels, states, active);
    const target = nextChannel([...topics, ...dms].map((c) => c.id), active, direction, { unreadOnly, states });
    if (!target) return false;
    openChannel(target);
  };
  const options = { allowInInput: true, enabled };
  useHotkey('alt+down', () => move('next', false), options);
  useHotkey('alt+up', () => move('prev', false), options);
  useHotkey('alt+shift+down', () => move('next', true), options);
  useHotkey('alt+shift+up', () => move('prev', true), options);
  useHotkey(
    'shift+escape',
    () => {
      const ids = channels.filter((c) => (states.get(c.id)?.kind ?? 'none') !== 'none').map((c) => c.id);
      if (ids.length === 0 || !projectId) return false;
      markChannels.mutate(ids);
      markNotes.mutate(projectId);
    },
    options,
  );
}

/** The sidebar of the messages pages: back, the project's channels, and the user's status. */
export function ChatSidebar() {
  const t = useTranslations('Messages');
  // In place of the project sidebar it keeps the selection valid and applies requested scopes.
  useWorkNavSync();
  const project = useCurrentProject();
  const { push } = useRouter();
  const back = useBackOrPush('/');
  const large = useIsLargeWindow();
  const isMac = useIsMac();
  useChannelKeys(project?.id ?? null, large);
  const shortcut = formatHotkey('mod+shift+a', isMac);
  return (
    <aside data-slot="chat-sidebar" className="hidden w-[250px] shrink-0 flex-col border-r border-border bg-sidebar lg:flex">
      <div className="flex items-center gap-1 border-b border-border px-2 py-2">
        <button type="button" aria-label={t('back')} title={t('back')} onClick={back} className="flex size-7 items-center justify-center rounded-md hover:bg-muted">
          <ArrowLeft className="size-4" aria-hidden />
        </button>
        <div className="min-w-0 flex-1">
          <p className="text-sm font-semibold">{t('messagesTitle')}</p>
          {project && <p className="truncate text-xs text-muted-foreground">{project.name}</p>}
        </div>
        <button type="button" aria-label={t('allUnreads')} title={t('allUnreadsShortcut', { shortcut })} onClick={() => push('/unreads')} className="flex size-7 items-center justify-center rounded-md hover:bg-muted">
          <Inbox className="size-4" aria-hidden />
        </button>
        <button type="button" aria-label={t('threads')} title={t('threads')} onClick={() => push('/threads')} className="flex size-7 items-center justify-center rounded-md hover:bg-muted">
          <MessagesSquare className="size-4" aria-hidden />
        </button>
        <StatusMenu />
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto p-2">{project && <ProjectChannelList projectId={project.id} />}</div>
    </aside>
  );
}
