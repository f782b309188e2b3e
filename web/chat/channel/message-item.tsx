import { CornerUpLeft, Download, EyeOff, ExternalLink, Pencil, Pin, PinOff, Send, Trash2 } from 'lucide-react';
import { memo, useEffect, useRef, useState, type KeyboardEvent, type MouseEvent } from 'react';
import { useTranslations } from 'use-intl';
import { ReactionBar } from '../../app/chat/emoji-picker';
import { useAttachmentUrl } from '../../app/chat/hooks';
import type { MentionMember } from '../../app/chat/mentions';
import { MessageBody } from '../../app/chat/message-body';
import { MessageTime } from '../../app/chat/message-time';
import { MemberAvatar } from '../../app/chat/member-avatar';
import { formatBytes, isImageMime, isVideoMime, type Message, type MessageAttachment, type ReactionGroup } from '../../app/chat/records';
import { buildShareUrl, isUuid, parseShareUrl, type ShareTarget } from '../../app/share/links';
import { publicShareOrigin } from '../../app/share/pending-share';
import { ShareOnDeviceButton } from '../../app/share/share-buttons';
import { cn } from '../../app/ui/cn';
import { useEditRetryText } from './edit-retry';

export interface MessageHandlers {
  onToggleReaction?(message: Message, emoji: string, reactedByMe: boolean): void;
  onPickReaction?(message: Message, emoji: string): void;
  onOpenThread?(message: Message): void;
  onEdit?(message: Message, body: string): void;
  onDelete?(message: Message): void;
  onTogglePin?(message: Message, pinned: boolean): void;
  onStartEdit?(message: Message): void;
  onStopEdit?(): void;
  onMarkUnread?(message: Message): void;
  onCopyLink?(message: Message): void;
  onShare?(message: Message): void;
}

export interface MessageItemProps {
  message: Message;
  reactions?: readonly ReactionGroup[];
  myUserId: string | null;
  mentions?: readonly MentionMember[];
  replyCount?: number;
  pinned?: boolean;
  handlers: MessageHandlers;
  editing?: boolean;
  highlighted?: boolean;
}

const NO_GROUPS: readonly ReactionGroup[] = [];

/** The author as a row names them: display name, else account name, else "You". */
export function authorLabel(message: Message, you: string): string {
  return message.author?.displayName?.trim() || message.author?.accountName?.trim() || you;
}

/** The address of the "Open shared link" button: the reference's, else a share address ending the body. */
export function sharedLinkOf(message: Pick<Message, 'body' | 'shareReference'>, origin: string): string | null {
  if (message.shareReference) {
    const built = buildShareUrl(message.shareReference as ShareTarget, origin);
    return built.ok ? built.value : null;
  }
  const lines = message.body.replace(/\s+$/, '').split('\n');
  const last = (lines[lines.length - 1] ?? '').trim();
  if (last === '') return null;
  const target = parseShareUrl(last, origin);
  if (!target) return null;
  const rebuilt = buildShareUrl(target, origin);
  return rebuilt.ok && rebuilt.value === last ? last : null;
}

export function MessageEditBox({ initial, onSave, onCancel }: { initial: string; onSave(text: string): void; onCancel(): void }) {
  const t = useTranslations('Messages');
  const [text, setText] = useState(initial);
  const box = useRef<HTMLTextAreaElement>(null);
  useEffect(() => {
    const el = box.current;
    if (!el) return;
    el.focus();
    el.setSelectionRange(el.value.length, el.value.length);
  }, []);
  const keyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.nativeEvent.isComposing || event.keyCode === 229) return;
    if (event.key === 'Enter' && !event.shiftKey) {
      event.preventDefault();
      onSave(text);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      onCancel();
    }
  };
  return (
    <div data-slot="message-edit" className="flex flex-col gap-1">
      <textarea
        ref={box}
        rows={2}
        value={text}
        aria-label={t('edit')}
        onChange={(event) => setText(event.target.value)}
        onKeyDown={keyDown}
        className="w-full resize-none rounded-md border border-input bg-background px-2 py-1 text-sm outline-none focus:border-primary"
      />
      <div className="flex items-center gap-2 text-xs">
        <button type="button" className="rounded bg-primary px-2 py-0.5 text-primary-foreground" onClick={() => onSave(text)}>
          {t('save')}
        </button>
        <button type="button" className="rounded border border-border px-2 py-0.5" onClick={onCancel}>
          {t('cancel')}
        </button>
        <span className="text-muted-foreground">{t('editHint')}</span>
      </div>
    </div>
  );
}

function AttachmentTile({ attachment }: { attachment: MessageAttachment }) {
  const t = useTranslations('Messages');
  const url = useAttachmentUrl(attachment.path);
  if (isImageMime(attachment.mimeType)) {
    if (!url) return <div data-slot="attachment-placeholder" className="h-[120px] w-[160px] animate-pulse rounded-md bg-muted" />;
    return (
      <a href={url} target="_blank" rel="noreferrer noopener">
        <img src={url} alt={attachment.fileName} loading="lazy" className="max-h-[180px] max-w-[260px] rounded-md object-contain" />
      </a>
    );
  }
  if (isVideoMime(attachment.mimeType)) {
    if (!url) return <div data-slot="attachment-placeholder" className="h-[135px] w-[240px] animate-pulse rounded-md bg-muted" />;
    return <video src={url} controls preload="metadata" className="max-h-[180px] max-w-[260px] rounded-md" />;
  }
  return (
    <a
      href={url ?? undefined}
      title={t('download')}
      download={attachment.fileName}
      aria-disabled={!url}
      className={cn('flex items-center gap-2 rounded-md border border-border px-2 py-1 text-sm', !url && 'pointer-events-none opacity-50')}
    >
      <Download className="size-4 shrink-0" aria-hidden />
      <span className="max-w-[220px] truncate">{attachment.fileName}</span>
      <span className="text-xs text-muted-foreground">{formatBytes(attachment.sizeBytes)}</span>
    </a>
  );
}

export function MessageAttachments({ attachments }: { attachments: readonly MessageAttachment[] }) {
  if (attachments.length === 0) return null;
  return (
    <div data-slot="message-attachments" className="mt-1 flex gap-2 overflow-x-auto">
      {attachments.map((attachment) => (
        <AttachmentTile key={attachment.id} attachment={attachment} />
      ))}
    </div>
  );
}

/** Only a row with a reference or a share-like last line can show the button; the rest skip its work. */
function SharedLink({ message }: { message: Message }) {
  return message.shareReference || message.body.includes('/l/') ? <SharedLinkButton message={message} /> : null;
}

function SharedLinkButton({ message }: { message: Message }) {
  const t = useTranslations('Messages');
  const [state, setState] = useState<{ body: string; reference: unknown; url: string | null } | null>(null);
  useEffect(() => {
    setState({ body: message.body, reference: message.shareReference, url: sharedLinkOf(message, publicShareOrigin()) });
  }, [message]);
  if (!state || state.body !== message.body || state.reference !== message.shareReference || !state.url) return null;
  return (
    <a
      href={state.url}
      target="_blank"
      rel="noreferrer noopener"
      data-slot="shared-link"
      className="mt-1 inline-flex items-center gap-1 rounded-md border border-border px-2 py-0.5 text-xs hover:bg-muted"
    >
      <ExternalLink className="size-3" aria-hidden />
      {t('openSharedLink')}
    </a>
  );
}

function ToolButton({ label, onClick, children }: { label: string; onClick(): void; children: React.ReactNode }) {
  return (
    <button type="button" aria-label={label} title={label} onClick={onClick} className="flex size-7 items-center justify-center rounded hover:bg-muted">
      {children}
    </button>
  );
}

export const MessageItem = memo(function MessageItem({
  message,
  reactions = NO_GROUPS,
  myUserId,
  mentions,
  replyCount = 0,
  pinned = false,
  handlers,
  editing = false,
  highlighted = false,
}: MessageItemProps) {
  const t = useTranslations('Messages');
  const own = myUserId !== null && message.authorId === myUserId;
  const linkable = isUuid(message.id);
  const h = handlers;
  const retryText = useEditRetryText(message.id);
  // The toolbar exists only while the row is pointed at or focused. The reaction bar stays in place
  // (its add button shows on hover): its picker outlives the row's hover, and the row's height never
  // changes under the pointer.
  const [active, setActive] = useState(false);
  const onRowClick = (event: MouseEvent) => {
    if (event.altKey && h.onMarkUnread) {
      event.preventDefault();
      h.onMarkUnread(message);
    }
  };
  return (
    <div
      data-slot="message-item"
      data-message-id={message.id}
      data-highlighted={highlighted || undefined}
      onClick={onRowClick}
      tabIndex={-1}
      onPointerEnter={() => setActive(true)}
      onPointerLeave={() => setActive(false)}
      onFocus={() => setActive(true)}
      onBlur={(event) => {
        if (!event.currentTarget.contains(event.relatedTarget as Node | null)) setActive(false);
      }}
      className={cn(
        'group relative flex gap-3 px-4 py-1.5 transition-colors duration-700 hover:bg-muted/40 focus-within:bg-muted/40',
        highlighted && 'bg-accent',
      )}
    >
      <MemberAvatar user={message.author} size={32} className="mt-0.5" />
      <div className="min-w-0 flex-1">
        <div className="flex items-baseline gap-2 text-sm">
          <span className="font-semibold" data-slot="message-author">{authorLabel(message, t('you'))}</span>
          <MessageTime iso={message.createdAt} className="text-xs text-muted-foreground" />
          {message.edited && <span className="text-xs text-muted-foreground">{t('edited')}</span>}
          {pinned && <span data-slot="pinned-badge" className="rounded bg-muted px-1 text-[10px] font-medium">{t('pinned')}</span>}
        </div>
        {editing && h.onEdit ? (
          <MessageEditBox
            initial={retryText ?? message.body}
            onSave={(text) => h.onEdit!(message, text)}
            onCancel={() => h.onStopEdit?.()}
          />
        ) : (
          <>
            {message.body !== '' && <MessageBody body={message.body} mentions={mentions} />}
            <SharedLink message={message} />
            <MessageAttachments attachments={message.attachments} />
          </>
        )}
        {(reactions.length > 0 || !editing) && h.onToggleReaction && h.onPickReaction && linkable && (
          <div className="mt-1">
            <ReactionBar
              revealOnHover={reactions.length === 0}
              groups={reactions}
              onToggle={(emoji, reactedByMe) => h.onToggleReaction!(message, emoji, reactedByMe)}
              onPick={(emoji) => h.onPickReaction!(message, emoji)}
            />
          </div>
        )}
        {h.onOpenThread && replyCount > 0 && (
          <button type="button" data-slot="reply-count" className="mt-1 text-xs font-medium text-primary hover:underline" onClick={() => h.onOpenThread!(message)}>
            {t('replyCount', { count: replyCount })}
          </button>
        )}
      </div>
      {!editing && active && (
        <div
          role="toolbar"
          aria-label={t('messageActions')}
          data-slot="message-toolbar"
          className="absolute -top-3 right-4 flex items-center gap-0.5 rounded-md border border-border bg-popover p-0.5 shadow-sm"
        >
          {h.onOpenThread && linkable && (
            <ToolButton label={t('replyInThread')} onClick={() => h.onOpenThread!(message)}>
              <CornerUpLeft className="size-4" aria-hidden />
            </ToolButton>
          )}
          {h.onTogglePin && linkable && (
            <ToolButton label={pinned ? t('unpin') : t('pin')} onClick={() => h.onTogglePin!(message, pinned)}>
              {pinned ? <PinOff className="size-4" aria-hidden /> : <Pin className="size-4" aria-hidden />}
            </ToolButton>
          )}
          {h.onCopyLink && linkable && (
            <>
              <ToolButton label={t('copyLinkAction')} onClick={() => h.onCopyLink!(message)}>
                <ExternalLink className="size-4" aria-hidden />
              </ToolButton>
              <ShareOnDeviceButton target={{ kind: 'message', id: message.id }} labelKey="shareMessageOnDevice" />
            </>
          )}
          {h.onShare && linkable && (
            <ToolButton label={t('shareToChat')} onClick={() => h.onShare!(message)}>
              <Send className="size-4" aria-hidden />
            </ToolButton>
          )}
          {h.onMarkUnread && linkable && (
            <ToolButton label={t('markUnread')} onClick={() => h.onMarkUnread!(message)}>
              <EyeOff className="size-4" aria-hidden />
            </ToolButton>
          )}
          {own && h.onStartEdit && h.onEdit && linkable && (
            <ToolButton label={t('edit')} onClick={() => h.onStartEdit!(message)}>
              <Pencil className="size-4" aria-hidden />
            </ToolButton>
          )}
          {own && h.onDelete && linkable && (
            <ToolButton label={t('delete')} onClick={() => h.onDelete!(message)}>
              <Trash2 className="size-4" aria-hidden />
            </ToolButton>
          )}
        </div>
      )}
    </div>
  );
});
