import { X } from 'lucide-react';
import { memo, useCallback, useEffect, useMemo, useRef } from 'react';
import { useTranslations } from 'use-intl';
import { useChannel, useChatMembers, useCurrentUserId, useReactions } from '../../app/chat/hooks';
import { groupReactions, threadReplies, type Message } from '../../app/chat/records';
import { useHotkey } from '../../app/hotkeys/provider';
import { isUuid } from '../../app/share/links';
import { CopyLinkButton, ShareOnDeviceButton } from '../../app/share/share-buttons';
import { MessageComposer } from '../composer/message-composer';
import { withChannelMention } from '../composer/mention-autocomplete';
import { useConversationComposer } from '../composer/use-conversation-composer';
import { chatNavStore } from '../nav/chat-nav-store';
import { useConversationMessages } from './channel-view';
import { ManualCopyLinkField, useCopyMessageLink } from './copy-message-link';
import { MessageItem, type MessageHandlers } from './message-item';
import { MessageList } from './message-list';
import { useMessageActions } from './use-message-handlers';

export interface ThreadViewProps {
  channelId: string;
  rootId: string;
  projectId: string;
  focusMessageId?: string | null;
  openFocusedThread?: boolean;
  onFocusedMessageVisible?(messageId: string): void;
}

const ThreadComposer = memo(function ThreadComposer({
  channelId,
  rootId,
  projectId,
  onEditLast,
}: {
  channelId: string;
  rootId: string;
  projectId: string;
  onEditLast(): void;
}) {
  const t = useTranslations('Chat');
  const { channel } = useChannel(channelId);
  const members = useChatMembers(projectId);
  const mentionMembers = useMemo(() => withChannelMention(members, channel?.kind, t('mentionChannel')), [members, channel?.kind, t]);
  const composer = useConversationComposer(channelId, rootId);
  return (
    <div className="px-3 pb-3">
      <MessageComposer
        threadMode
        placeholder={t('replyPlaceholder')}
        value={composer.value}
        onValueChange={composer.onValueChange}
        onSend={composer.onSend}
        draftKey={composer.draftKey}
        mentionMembers={mentionMembers}
        onEditLast={onEditLast}
      />
    </div>
  );
});

/** The side panel of one thread: its root, the replies and a composer for more. */
export function ThreadView({ channelId, rootId, projectId, focusMessageId = null, openFocusedThread = false, onFocusedMessageVisible }: ThreadViewProps) {
  const t = useTranslations('Messages');
  const myUserId = useCurrentUserId();
  const { merged } = useConversationMessages(channelId, focusMessageId);
  const reactions = useReactions(channelId);
  const members = useChatMembers(projectId);
  const editingMessageId = chatNavStore((state) => state.editingMessageId);
  const { copy, fallback } = useCopyMessageLink(channelId, rootId);
  const actions = useMessageActions(channelId, reactions, myUserId);
  const root = merged.find((message) => message.id === rootId) ?? null;
  const replies = useMemo(() => threadReplies(merged, rootId), [merged, rootId]);

  useHotkey('escape', () => chatNavStore.getState().closeThread(), { allowInInput: true, priority: 10 });

  // The thread a link asked for reports its root as the visible focused message.
  const reported = useRef(false);
  useEffect(() => {
    if (reported.current || !root || !openFocusedThread || focusMessageId !== rootId) return;
    reported.current = true;
    onFocusedMessageVisible?.(rootId);
  }, [root, openFocusedThread, focusMessageId, rootId, onFocusedMessageVisible]);

  const rootHandlers: MessageHandlers = useMemo(
    () => ({
      onToggleReaction: actions.onToggleReaction,
      onPickReaction: actions.onPickReaction,
      onEdit: actions.onEdit,
      onStartEdit: actions.onStartEdit,
      onStopEdit: actions.onStopEdit,
      onDelete: (message: Message) => {
        actions.onDelete(message);
        chatNavStore.getState().closeThread();
      },
      onCopyLink: (message: Message) => void copy(message.id),
    }),
    [actions, copy],
  );
  const replyHandlers: MessageHandlers = useMemo(() => ({ ...actions, onCopyLink: (message: Message) => void copy(message.id) }), [actions, copy]);
  // ArrowUp in the empty composer: the user's latest reply here, else the root when the user wrote it.
  const editable = useRef({ root, replies });
  editable.current = { root, replies };
  const onEditLast = useCallback(() => {
    const { root: current, replies: shown } = editable.current;
    const mine = (message: Message | null | undefined) => !!message && myUserId !== null && message.authorId === myUserId && isUuid(message.id);
    const target = [...shown].reverse().find(mine) ?? (mine(current) ? current : null);
    if (target) chatNavStore.getState().startEdit(target.id);
  }, [myUserId]);
  const replyFocus = focusMessageId && replies.some((reply) => reply.id === focusMessageId) ? focusMessageId : null;

  return (
    <aside data-slot="thread-view" className="flex w-[384px] shrink-0 flex-col border-l border-border bg-background">
      <header className="flex h-12 shrink-0 items-center gap-1 border-b border-border px-3">
        <h2 className="font-semibold">{t('thread')}</h2>
        <div className="ml-auto flex items-center gap-1">
          {isUuid(rootId) && (
            <>
              <CopyLinkButton target={{ kind: 'message', id: rootId, openThread: true }} labelKey="copyThreadLink" compact />
              <ShareOnDeviceButton target={{ kind: 'message', id: rootId, openThread: true }} labelKey="shareThreadOnDevice" />
            </>
          )}
          <button type="button" aria-label={t('closeThread')} title={t('closeThread')} onClick={() => chatNavStore.getState().closeThread()} className="flex size-8 items-center justify-center rounded-md hover:bg-muted">
            <X className="size-4" aria-hidden />
          </button>
        </div>
      </header>
      {fallback && <ManualCopyLinkField url={fallback} />}
      {root && (
        <div className="border-b border-border py-1">
          <MessageItem
            message={root}
            reactions={groupReactions(reactions, root.id, myUserId)}
            myUserId={myUserId}
            mentions={members}
            handlers={rootHandlers}
            editing={editingMessageId === root.id}
          />
        </div>
      )}
      <MessageList
        messages={replies}
        reactions={reactions}
        myUserId={myUserId}
        members={members}
        handlers={replyHandlers}
        editingMessageId={editingMessageId}
        focusMessageId={replyFocus}
        onFocusedMessageVisible={onFocusedMessageVisible}
      />
      <ThreadComposer channelId={channelId} rootId={rootId} projectId={projectId} onEditLast={onEditLast} />
    </aside>
  );
}
