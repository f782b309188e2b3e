import { ArrowDown } from 'lucide-react';
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useTranslations } from 'use-intl';
import type { MentionMember } from '../../app/chat/mentions';
import { groupReactions, type Message, type MessageReaction, type ReactionGroup } from '../../app/chat/records';
import { MessageItem, type MessageHandlers } from './message-item';

export const AT_BOTTOM_MARGIN_PX = 48;
export const HIGHLIGHT_MS = 2500;

export interface MessageListProps {
  messages: readonly Message[];
  reactions?: readonly MessageReaction[];
  /** Every merged message, for reply counts; without it rows show none. */
  allMessages?: readonly Message[];
  myUserId: string | null;
  members?: readonly MentionMember[];
  pinnedMessageIds?: ReadonlySet<string>;
  handlers: MessageHandlers;
  editingMessageId?: string | null;
  focusMessageId?: string | null;
  onFocusedMessageVisible?(messageId: string): void;
  unreadDividerIndex?: number | null;
  onAtBottomChange?(atBottom: boolean): void;
  emptyTitle?: string;
  emptyBody?: string;
}

const NO_REACTIONS: readonly MessageReaction[] = [];
const NO_PINS: ReadonlySet<string> = new Set();

/** The scrolling list of a channel or thread: initial placement, the "New" divider, following new messages. */
export const MessageList = memo(function MessageList({
  messages,
  reactions = NO_REACTIONS,
  allMessages,
  myUserId,
  members,
  pinnedMessageIds = NO_PINS,
  handlers,
  editingMessageId = null,
  focusMessageId = null,
  onFocusedMessageVisible,
  unreadDividerIndex = null,
  onAtBottomChange,
  emptyTitle,
  emptyBody,
}: MessageListProps) {
  const t = useTranslations('Messages');
  const box = useRef<HTMLDivElement>(null);
  const content = useRef<HTMLDivElement>(null);
  const sentinel = useRef<HTMLDivElement>(null);
  const [atBottom, setAtBottom] = useState(true);
  const atBottomRef = useRef(true);
  const [showJump, setShowJump] = useState(false);
  const [highlightId, setHighlightId] = useState<string | null>(null);
  const placed = useRef(false);
  const seen = useRef<{ count: number; lastId: string | null }>({ count: 0, lastId: null });
  const report = useRef(onAtBottomChange);
  report.current = onAtBottomChange;
  const visible = useRef(onFocusedMessageVisible);
  visible.current = onFocusedMessageVisible;

  useEffect(() => {
    const root = box.current;
    const target = sentinel.current;
    if (!root || !target || typeof IntersectionObserver === 'undefined') return;
    const observer = new IntersectionObserver(
      ([entry]) => {
        const bottom = entry.isIntersecting;
        atBottomRef.current = bottom;
        setAtBottom(bottom);
        if (bottom) setShowJump(false);
        report.current?.(bottom);
      },
      { root, rootMargin: `0px 0px ${AT_BOTTOM_MARGIN_PX}px 0px` },
    );
    observer.observe(target);
    return () => observer.disconnect();
  }, []);

  // A list that stood at its end stays there when its rows grow (a reaction bar, a reply count, an
  // image loaded) or the list itself shrinks (a taller composer): what was last stays above the composer.
  useEffect(() => {
    const el = box.current;
    const inner = content.current;
    if (!el || !inner || typeof ResizeObserver === 'undefined') return;
    let last = { height: el.scrollHeight, client: el.clientHeight };
    const observer = new ResizeObserver(() => {
      const before = last;
      last = { height: el.scrollHeight, client: el.clientHeight };
      if (!placed.current) return;
      const grew = last.height > before.height || last.client < before.client;
      if (grew && before.height - el.scrollTop - before.client <= AT_BOTTOM_MARGIN_PX) {
        el.scrollTo({ top: el.scrollHeight });
        last = { height: el.scrollHeight, client: el.clientHeight };
      }
    });
    observer.observe(el);
    observer.observe(inner);
    return () => observer.disconnect();
  }, []);

  const rowOf = (id: string) => box.current?.querySelector<HTMLElement>(`[data-message-id="${CSS.escape(id)}"]`) ?? null;
  const scrollToEnd = (smooth = false) => {
    const el = box.current;
    if (el) el.scrollTo({ top: el.scrollHeight, behavior: smooth ? 'smooth' : 'auto' });
  };

  // Initial placement, once there are rows; later renders with the same focus only report it again.
  useLayoutEffect(() => {
    if (messages.length === 0) return;
    const last = messages[messages.length - 1];
    if (!placed.current) {
      if (focusMessageId) {
        const row = rowOf(focusMessageId);
        if (!row) return;
        row.scrollIntoView({ block: 'center' });
        setHighlightId(focusMessageId);
        visible.current?.(focusMessageId);
      } else if (unreadDividerIndex !== null) {
        box.current?.querySelector<HTMLElement>('[data-slot="unread-divider"]')?.scrollIntoView({ block: 'center' });
      } else {
        scrollToEnd();
      }
      placed.current = true;
      seen.current = { count: messages.length, lastId: last.id };
      return;
    }
    if (focusMessageId && rowOf(focusMessageId)) visible.current?.(focusMessageId);
    const before = seen.current;
    seen.current = { count: messages.length, lastId: last.id };
    if (messages.length > before.count && last.id !== before.lastId) {
      if (atBottomRef.current || (myUserId !== null && last.authorId === myUserId)) scrollToEnd();
      else setShowJump(true);
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [messages, focusMessageId]);

  useEffect(() => {
    if (!highlightId) return;
    const timer = setTimeout(() => setHighlightId(null), HIGHLIGHT_MS);
    return () => clearTimeout(timer);
  }, [highlightId]);

  const counted = allMessages ?? null;
  const counts = useMemo(() => {
    if (!counted) return null;
    const map = new Map<string, number>();
    for (const message of counted) if (message.threadRootId) map.set(message.threadRootId, (map.get(message.threadRootId) ?? 0) + 1);
    return map;
  }, [counted]);
  const groups = useMemo(() => {
    const map = new Map<string, ReactionGroup[]>();
    const ids = new Set(reactions.map((reaction) => reaction.messageId));
    for (const id of ids) map.set(id, groupReactions(reactions, id, myUserId));
    return map;
  }, [reactions, myUserId]);

  return (
    <div className="relative min-h-0 flex-1">
      <div ref={box} data-slot="message-list" role="log" aria-label={t('messageList')} className="h-full overflow-y-auto py-2">
        <div ref={content} className={messages.length === 0 ? 'h-full' : undefined}>
          {messages.length === 0 && (emptyTitle || emptyBody) && (
            <div className="flex h-full flex-col items-center justify-center gap-1 p-6 text-center">
              {emptyTitle && <p className="font-medium">{emptyTitle}</p>}
              {emptyBody && <p className="text-sm text-muted-foreground">{emptyBody}</p>}
            </div>
          )}
          {messages.map((message, index) => (
            <div key={message.id}>
              {index === unreadDividerIndex && (
                <div data-slot="unread-divider" className="my-1 flex items-center gap-2 px-4 text-xs font-semibold text-notification">
                  <span className="h-px flex-1 bg-notification" />
                  {t('newDivider')}
                </div>
              )}
              <MessageItem
                message={message}
                reactions={groups.get(message.id)}
                myUserId={myUserId}
                mentions={members}
                replyCount={counts?.get(message.id) ?? 0}
                pinned={pinnedMessageIds.has(message.id)}
                handlers={handlers}
                editing={editingMessageId === message.id}
                highlighted={highlightId === message.id}
              />
            </div>
          ))}
          <div ref={sentinel} data-slot="list-end" className="h-px" />
        </div>
      </div>
      {showJump && !atBottom && (
        <button
          type="button"
          data-slot="jump-to-latest"
          onClick={() => {
            setShowJump(false);
            scrollToEnd(true);
          }}
          className="absolute bottom-3 left-1/2 flex -translate-x-1/2 items-center gap-1 rounded-full bg-primary px-3 py-1 text-xs font-medium text-primary-foreground shadow"
        >
          <ArrowDown className="size-3" aria-hidden />
          {t('jumpToLatest')}
        </button>
      )}
    </div>
  );
});
