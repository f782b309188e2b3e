import { Bell, BellOff, Hash, Lock, Pin } from 'lucide-react';
import { useQuery } from '@tanstack/react-query';
import { memo, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslations } from 'use-intl';
import { useChannelLastReadAt, useChannelMessages, useChannelMessagesLoaded, useIsSignedIn, useChatMembers, useCurrentUserId, useFocusedMessages, useNotifyPref, usePins, useReactions } from '../../app/chat/hooks';
import { fetchReadStates } from '../../app/chat/fetchers';
import { chatKeys } from '../../app/chat/keys';
import { useChannelMentionCounts } from '../../app/chat/notifications';
import { getSupabaseClient } from '../../app/cloud/client';
import { useAutoMarkRead, useMarkChannelRead, useMarkChannelUnread } from '../../app/chat/read-marks';
import { useTypingIndicator, useTypingName } from '../../app/chat/realtime';
import { channelVisibleMessages, mergeFocusedWindow, type Channel, type Message } from '../../app/chat/records';
import { firstUnreadIndex, unreadCountSince } from '../../app/chat/unread';
import { useSetNotifyPref } from '../../app/chat/writes';
import { useHotkey } from '../../app/hotkeys/provider';
import { isUuid } from '../../app/share/links';
import { CopyLinkButton } from '../../app/share/share-buttons';
import { cn } from '../../app/ui/cn';
import { DropdownMenu, DropdownMenuContent, DropdownMenuLabel, DropdownMenuRadioGroup, DropdownMenuRadioItem, DropdownMenuTrigger } from '../../app/ui/menus';
import { MessageComposer } from '../composer/message-composer';
import { withChannelMention } from '../composer/mention-autocomplete';
import { useConversationComposer } from '../composer/use-conversation-composer';
import { useMarkChannelNotificationsRead } from '../inbox/notification-writes';
import { chatNavStore } from '../nav/chat-nav-store';
import { CallButton, ChannelCallBanner, MeetingRecordsPanel, MeetingRecordsToggle } from '../calls/entry-points';
import { ChannelSearch } from './channel-search';
import { ManualCopyLinkField, useCopyMessageLink } from './copy-message-link';
import { MessageItem, type MessageHandlers } from './message-item';
import { MessageList } from './message-list';
import { SharedMessageStatus } from './shared-message-status';
import { useMessageActions } from './use-message-handlers';

export interface ChannelViewProps {
  channel: Channel;
  focusMessageId?: string | null;
  openFocusedThread?: boolean;
  onFocusedMessageVisible?(messageId: string): void;
}

/** Whether the user's read marks have been read at least once (a missing mark then means "never read"). */
function useReadStatesKnown(): boolean {
  const signedIn = useIsSignedIn();
  return useQuery({
    queryKey: chatKeys.readStates(),
    queryFn: () => fetchReadStates(getSupabaseClient()),
    enabled: signedIn,
    select: () => null,
    notifyOnChangeProps: ['isSuccess'],
  }).isSuccess;
}

/** The channel's messages: the newest ones merged with the window around a linked message. */
export function useConversationMessages(channelId: string, focusMessageId: string | null | undefined) {
  const base = useChannelMessages(channelId);
  const focused = useFocusedMessages(channelId, focusMessageId);
  const merged = useMemo(
    () => (focusMessageId && focused.messages.length ? mergeFocusedWindow(base, focused.messages, focusMessageId) : base),
    [base, focused.messages, focusMessageId],
  );
  return { merged, base, focused };
}

function TypingLine({ channelId, projectId, myUserId }: { channelId: string; projectId: string; myUserId: string | null }) {
  const t = useTranslations('Messages');
  const name = useTypingName(projectId);
  const { typingUsers } = useTypingIndicator(channelId, myUserId, name);
  return (
    <p data-slot="typing-line" aria-live="polite" className="h-5 px-4 text-xs text-muted-foreground">
      {typingUsers.length === 1
        ? t('typingOne', { name: typingUsers[0].name || t('you') })
        : typingUsers.length > 1
          ? t('typingMany', { count: typingUsers.length })
          : ''}
    </p>
  );
}

/** The channel's composer; it alone follows the draft, so typing never re-renders the list. */
const ChannelComposer = memo(function ChannelComposer({
  channel,
  myUserId,
  onEditLast,
}: {
  channel: Channel;
  myUserId: string | null;
  onEditLast(): void;
}) {
  const t = useTranslations('Chat');
  const members = useChatMembers(channel.projectId);
  const mentionMembers = useMemo(() => withChannelMention(members, channel.kind, t('mentionChannel')), [members, channel.kind, t]);
  const composer = useConversationComposer(channel.id);
  const name = useTypingName(channel.projectId);
  const { notifyTyping } = useTypingIndicator(channel.id, myUserId, name);
  return (
    <div className="px-4 pb-3">
      <MessageComposer
        placeholder={t('messagePlaceholder', { channel: channel.name || t('directMessagesHeading') })}
        value={composer.value}
        onValueChange={composer.onValueChange}
        onSend={composer.onSend}
        draftKey={composer.draftKey}
        mentionMembers={mentionMembers}
        onTyping={notifyTyping}
        onEditLast={onEditLast}
      />
    </div>
  );
});

function NotificationMenu({ channel }: { channel: Channel }) {
  const t = useTranslations('Messages');
  const pref = useNotifyPref(channel.id, channel.kind);
  const set = useSetNotifyPref(channel.id);
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <button type="button" aria-label={t('notifications')} title={t('notifications')} data-pref={pref} className="flex size-8 items-center justify-center rounded-md hover:bg-muted">
          {pref === 'none' ? <BellOff className="size-4" aria-hidden /> : <Bell className="size-4" aria-hidden />}
        </button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end">
        <DropdownMenuLabel>{t('notifications')}</DropdownMenuLabel>
        <DropdownMenuRadioGroup value={pref} onValueChange={(value) => set.mutate({ notifyPref: value as 'all' | 'mentions' | 'none' })}>
          <DropdownMenuRadioItem value="all">{t('notifyAll')}</DropdownMenuRadioItem>
          <DropdownMenuRadioItem value="mentions">{t('notifyMentions')}</DropdownMenuRadioItem>
          <DropdownMenuRadioItem value="none">{t('notifyNone')}</DropdownMenuRadioItem>
        </DropdownMenuRadioGroup>
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

export function ChannelView({ channel, focusMessageId = null, openFocusedThread = false, onFocusedMessageVisible }: ChannelViewProps) {
  const t = useTranslations('Messages');
  const channelId = channel.id;
  const myUserId = useCurrentUserId();
  const { merged, focused } = useConversationMessages(channelId, focusMessageId);
  // The empty state only once the channel's messages have been read; a loading line before.
  const messagesLoaded = useChannelMessagesLoaded(channelId);
  const reactions = useReactions(channelId);
  const pins = usePins(channelId);
  const members = useChatMembers(channel.projectId);
  const lastReadAt = useChannelLastReadAt(channelId);
  const mentionCounts = useChannelMentionCounts();
  const editingMessageId = chatNavStore((state) => state.editingMessageId);
  const [pinsOpen, setPinsOpen] = useState(false);
  const [recordsOpen, setRecordsOpen] = useState(false);
  // Nothing is read until the list has reported where it stands.
  const [atBottom, setAtBottom] = useState(false);
  const markRead = useMarkChannelRead(channelId);
  const markUnread = useMarkChannelUnread(channelId);
  const markNotesRead = useMarkChannelNotificationsRead();
  const { copy, fallback } = useCopyMessageLink(channelId);
  const actions = useMessageActions(channelId, reactions, myUserId);

  const status = focusMessageId ? focused.status : 'idle';
  const effectiveFocus = status === 'ready' || status === 'loading' ? focusMessageId : null;
  const visible = useMemo(() => channelVisibleMessages(merged), [merged]);

  // The read mark as it was when the messages first came: the divider stays put after reading.
  const marksKnown = useReadStatesKnown();
  const [latched, setLatched] = useState<{ mark: string | null } | null>(null);
  useEffect(() => {
    if (latched === null && marksKnown && merged.length > 0) setLatched({ mark: lastReadAt });
  }, [latched, marksKnown, merged.length, lastReadAt]);
  const dividerIndex = useMemo(() => (latched ? firstUnreadIndex(visible, latched.mark, myUserId) : null), [latched, visible, myUserId]);

  const unreadMentions = mentionCounts.get(channelId) ?? 0;
  const hasUnread = unreadCountSince(visible, lastReadAt, myUserId) > 0 || unreadMentions > 0;
  const readNow = useCallback(() => {
    markRead.mutate();
    markNotesRead.mutate(channelId);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [channelId, markRead.mutate, markNotesRead.mutate]);
  const { suppress } = useAutoMarkRead({ hasUnread: hasUnread && latched !== null, atBottom, onRead: readNow });
  useHotkey('escape', () => (hasUnread ? readNow() : false), { allowInInput: true, enabled: hasUnread });

  // A linked message opens its thread once per focused id: a reply's root, or the root itself when asked.
  const openedFor = useRef<string | null>(null);
  useEffect(() => {
    if (!focusMessageId || openedFor.current === focusMessageId) return;
    const message = merged.find((m) => m.id === focusMessageId);
    if (!message) return;
    openedFor.current = focusMessageId;
    if (message.threadRootId) chatNavStore.getState().openThread(message.threadRootId);
    else if (openFocusedThread) chatNavStore.getState().openThread(message.id);
  }, [focusMessageId, merged, openFocusedThread]);

  const latestVisible = useRef(visible);
  latestVisible.current = visible;
  const onEditLast = useCallback(() => {
    const own = [...latestVisible.current].reverse().find((m) => m.authorId === myUserId && isUuid(m.id));
    if (own) chatNavStore.getState().startEdit(own.id);
  }, [myUserId]);

  const handlers: MessageHandlers = useMemo(
    () => ({
      ...actions,
      onOpenThread: (message: Message) => chatNavStore.getState().openThread(message.id),
      onMarkUnread: (message: Message) => {
        suppress();
        markUnread.mutate(message.createdAt);
      },
      onCopyLink: (message: Message) => void copy(message.id),
    }),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [actions, suppress, markUnread.mutate, copy],
  );
  const pinnedIds = useMemo(() => new Set(pins.map((pin) => pin.messageId)), [pins]);
  const pinHandlers: MessageHandlers = useMemo(() => ({ onDelete: actions.onDelete, onTogglePin: actions.onTogglePin }), [actions]);
  const pinnedMessages = useMemo(() => {
    const byId = new Map(merged.map((m) => [m.id, m]));
    return pins.map((pin) => byId.get(pin.messageId)).filter((m): m is Message => !!m);
  }, [pins, merged]);

  return (
    <div data-slot="channel-view" data-channel-id={channelId} className="flex min-h-0 min-w-0 flex-1 flex-col">
      <header className="flex h-12 shrink-0 items-center gap-2 border-b border-border px-4">
        {channel.kind === 'private' ? <Lock className="size-4 shrink-0" aria-hidden /> : <Hash className="size-4 shrink-0" aria-hidden />}
        <h2 className="shrink-0 font-semibold" data-slot="channel-title">{channel.name || t('directMessages')}</h2>
        {channel.topic && <span className="min-w-0 truncate text-sm text-muted-foreground">{channel.topic}</span>}
        <div className="ml-auto flex items-center gap-1">
          <CopyLinkButton target={{ kind: 'channel', id: channelId }} compact />
          <CallButton channelId={channelId} />
          <ChannelSearch projectId={channel.projectId} />
          <MeetingRecordsToggle channelId={channelId} open={recordsOpen} onToggle={() => setRecordsOpen((open) => !open)} />
          <button
            type="button"
            aria-label={t('pinnedMessages')}
            title={t('pinnedMessages')}
            aria-pressed={pinsOpen}
            onClick={() => setPinsOpen((open) => !open)}
            className={cn('flex h-8 items-center gap-1 rounded-md px-2 hover:bg-muted', pinsOpen && 'bg-muted')}
          >
            <Pin className="size-4" aria-hidden />
            {pins.length > 0 && <span className="text-xs">{pins.length}</span>}
          </button>
          <NotificationMenu channel={channel} />
        </div>
      </header>
      <ChannelCallBanner channelId={channelId} />
      {fallback && <ManualCopyLinkField url={fallback} />}
      <SharedMessageStatus status={status} retry={focused.retry} />
      <div className="flex min-h-0 flex-1">
        <div className="flex min-h-0 min-w-0 flex-1 flex-col">
          {latched === null && merged.length > 0 ? (
            <div className="min-h-0 flex-1" />
          ) : (
            <MessageList
              messages={visible}
              reactions={reactions}
              allMessages={merged}
              myUserId={myUserId}
              members={members}
              pinnedMessageIds={pinnedIds}
              handlers={handlers}
              editingMessageId={editingMessageId}
              focusMessageId={effectiveFocus}
              onFocusedMessageVisible={onFocusedMessageVisible}
              unreadDividerIndex={dividerIndex}
              onAtBottomChange={setAtBottom}
              emptyTitle={messagesLoaded ? t('noMessages') : undefined}
              emptyBody={messagesLoaded ? t('noMessagesBody') : t('loading')}
            />
          )}
          <TypingLine channelId={channelId} projectId={channel.projectId} myUserId={myUserId} />
          <ChannelComposer channel={channel} myUserId={myUserId} onEditLast={onEditLast} />
        </div>
        {recordsOpen && <MeetingRecordsPanel channelId={channelId} />}
        {pinsOpen && (
          <aside data-slot="pinned-panel" className="flex w-80 shrink-0 flex-col border-l border-border">
            <h3 className="border-b border-border px-4 py-3 text-sm font-semibold">{t('pinnedMessages')}</h3>
            <div className="min-h-0 flex-1 overflow-y-auto">
              {pinnedMessages.length === 0 ? (
                <p className="p-4 text-sm text-muted-foreground">{t('noPins')}</p>
              ) : (
                pinnedMessages.map((message) => (
                  <MessageItem key={message.id} message={message} myUserId={myUserId} mentions={members} pinned handlers={pinHandlers} />
                ))
              )}
            </div>
          </aside>
        )}
      </div>
    </div>
  );
}

