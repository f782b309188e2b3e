import { Hash, Lock, User } from 'lucide-react';
import { useQueries } from '@tanstack/react-query';
import { useTranslations } from 'use-intl';
import { fetchMessages } from '../../app/chat/fetchers';
import { useChannels, useChannelUnreadStates, useChatMembers, useCurrentUserId, useDmPeers, useIsSignedIn, useReadStates } from '../../app/chat/hooks';
import { chatKeys } from '../../app/chat/keys';
import { MemberAvatar } from '../../app/chat/member-avatar';
import { MessageBody } from '../../app/chat/message-body';
import { MessageTime } from '../../app/chat/message-time';
import { useMarkChannelRead, useMarkChannelsRead } from '../../app/chat/read-marks';
import { channelVisibleMessages, isDmKind, type Channel, type Message } from '../../app/chat/records';
import { latestUnread } from '../../app/chat/unread';
import { getSupabaseClient } from '../../app/cloud/client';
import { useCurrentProject } from '../../app/context/hooks';
import { useHotkey } from '../../app/hotkeys/provider';
import { Button } from '../../app/ui/button';
import { useOpenChannel } from '../nav/open-channel';
import { channelLabel } from '../nav/channel-list';
import { useMarkChannelNotificationsRead, useMarkProjectChatNotificationsRead } from './notification-writes';

export const UNREAD_PREVIEW = 8;

function Section({ channel, messages, label }: { channel: Channel; messages: readonly Message[]; label: string }) {
  const t = useTranslations('Unreads');
  const myUserId = useCurrentUserId();
  const readStates = useReadStates();
  const members = useChatMembers(channel.projectId);
  const openChannel = useOpenChannel();
  const markRead = useMarkChannelRead(channel.id);
  const markNotes = useMarkChannelNotificationsRead();
  const mark = readStates.find((state) => state.channelId === channel.id)?.lastReadAt ?? null;
  const latest = latestUnread(channelVisibleMessages(messages), mark, myUserId, UNREAD_PREVIEW);
  const Icon = isDmKind(channel.kind) ? User : channel.kind === 'private' ? Lock : Hash;
  return (
    <section data-slot="unread-section" data-channel-id={channel.id} className="rounded-lg border border-border">
      <header className="flex items-center gap-2 border-b border-border px-4 py-2">
        <button type="button" className="flex min-w-0 flex-1 items-center gap-2 text-left font-semibold" onClick={() => openChannel(channel.id)}>
          <Icon className="size-4 shrink-0" aria-hidden />
          <span className="truncate">{label}</span>
        </button>
        <Button size="sm" variant="outline" onClick={() => openChannel(channel.id)}>
          {t('open')}
        </Button>
        <Button
          size="sm"
          variant="ghost"
          onClick={() => {
            markRead.mutate();
            markNotes.mutate(channel.id);
          }}
        >
          {t('markRead')}
        </Button>
      </header>
      <ul>
        {latest.map((message) => (
          <li key={message.id} className="flex gap-3 px-4 py-2">
            <MemberAvatar user={message.author} size={28} />
            <div className="min-w-0 flex-1">
              <div className="flex items-baseline gap-2 text-sm">
                <span className="font-semibold">{message.author?.displayName || message.author?.accountName || t('unknown')}</span>
                <MessageTime iso={message.createdAt} className="text-xs text-muted-foreground" />
              </div>
              <MessageBody body={message.body} mentions={members} />
            </div>
          </li>
        ))}
      </ul>
    </section>
  );
}

/** The latest unread messages of every unread channel of the project. */
export function UnreadsPage() {
  const t = useTranslations('Unreads');
  const tm = useTranslations('Messages');
  const project = useCurrentProject();
  const projectId = project?.id ?? null;
  const signedIn = useIsSignedIn();
  const channels = useChannels(projectId);
  const states = useChannelUnreadStates(channels);
  const peers = useDmPeers(projectId);
  const markChannels = useMarkChannelsRead();
  const markNotes = useMarkProjectChatNotificationsRead();
  const listed = channels.filter((channel) => {
    const kind = states.get(channel.id)?.kind;
    return kind === 'unread' || kind === 'mention' || kind === 'muted-mention';
  });
  const messageLists = useQueries({
    queries: listed.map((channel) => ({
      queryKey: chatKeys.messages(channel.id),
      queryFn: () => fetchMessages(getSupabaseClient(), channel.id),
      enabled: signedIn,
    })),
  });
  const markAll = () => {
    if (listed.length === 0 || !projectId) return false;
    markChannels.mutate(listed.map((channel) => channel.id));
    markNotes.mutate(projectId);
  };
  useHotkey('shift+escape', markAll, { allowInInput: true, enabled: listed.length > 0 });
  return (
    <div data-slot="unreads-page" className="mx-auto flex w-full max-w-3xl flex-col gap-4 p-6">
      <header className="flex items-center gap-3">
        <h1 className="flex-1 text-xl font-semibold">{t('title')}</h1>
        <Button variant="outline" size="sm" disabled={listed.length === 0} onClick={() => void markAll()}>
          {t('markAllRead')}
        </Button>
      </header>
      {listed.length === 0 ? (
        <div className="py-12 text-center">
          <p className="font-medium">{t('caughtUp')}</p>
          <p className="text-sm text-muted-foreground">{t('caughtUpBody')}</p>
        </div>
      ) : (
        listed.map((channel, index) => (
          <Section
            key={channel.id}
            channel={channel}
            messages={messageLists[index]?.data ?? []}
            label={channelLabel(channel, peers, { self: tm('directMessageSelf'), unnamed: tm('directMessages') })}
          />
        ))
      )}
    </div>
  );
}
