import { FileIcon, Paperclip, SendHorizontal, X } from 'lucide-react';
import { useEffect, useRef, useState, type ChangeEvent, type KeyboardEvent } from 'react';
import { useTranslations } from 'use-intl';
import { formatBytes, isImageMime, isVideoMime, type ChatMember } from '../../app/chat/records';
import { cn } from '../../app/ui/cn';
import { useMentionAutocomplete } from './mention-autocomplete';
import { returnedFilesStore, takeReturnedFiles } from './returned-files';

const NO_MEMBERS: readonly ChatMember[] = [];

export function MentionCandidateList({
  candidates,
  activeIndex,
  onSelect,
}: {
  candidates: readonly ChatMember[];
  activeIndex: number;
  onSelect(member: ChatMember): void;
}) {
  const t = useTranslations('Chat');
  return (
    <ul role="listbox" aria-label={t('mentionCandidates')} className="absolute bottom-full left-0 z-20 mb-1 w-72 rounded-md border border-border bg-popover p-1 shadow-lg">
      {candidates.map((member, index) => (
        <li
          key={member.userId}
          role="option"
          aria-selected={index === activeIndex}
          className={cn('flex cursor-pointer items-baseline gap-2 rounded px-2 py-1 text-sm', index === activeIndex && 'bg-muted')}
          // A pointer press picks without taking the focus from the text box.
          onMouseDown={(event) => {
            event.preventDefault();
            onSelect(member);
          }}
        >
          <span className="font-medium">{member.displayName || member.accountName}</span>
          <span className="text-xs text-muted-foreground">@{member.accountName}</span>
        </li>
      ))}
    </ul>
  );
}

function AttachmentTile({ file, onRemove }: { file: File; onRemove(): void }) {
  const t = useTranslations('Chat');
  const [url, setUrl] = useState<string | null>(null);
  const media = isImageMime(file.type) || isVideoMime(file.type);
  useEffect(() => {
    if (!media) return;
    const made = URL.createObjectURL(file);
    setUrl(made);
    return () => URL.revokeObjectURL(made);
  }, [file, media]);
  const size = formatBytes(file.size);
  return (
    <div data-slot="attachment-tile" title={`${file.name} (${size})`} className="relative size-20 shrink-0 overflow-hidden rounded-md border border-border bg-muted">
      {media && url ? (
        <>
          {isImageMime(file.type) ? (
            <img src={url} alt={file.name} className="size-full object-cover" />
          ) : (
            <video src={url} muted playsInline className="size-full object-cover" />
          )}
          <span className="absolute inset-x-0 bottom-0 bg-black/60 px-1 text-[10px] text-white">{size}</span>
        </>
      ) : (
        <div className="flex size-full flex-col items-center justify-center gap-1 p-1 text-center text-[10px]">
          <FileIcon className="size-5 text-muted-foreground" aria-hidden />
          <span className="line-clamp-2 break-all">{file.name}</span>
          <span className="text-muted-foreground">{size}</span>
        </div>
      )}
      <button
        type="button"
        aria-label={t('removeAttachment')}
        className="absolute top-0.5 right-0.5 flex size-5 items-center justify-center rounded-full bg-black/60 text-white"
        onClick={onRemove}
      >
        <X className="size-3" aria-hidden />
      </button>
    </div>
  );
}

export interface MessageComposerProps {
  placeholder: string;
  onSend(text: string, alsoSendToChannel: boolean, files: File[]): void;
  threadMode?: boolean;
  disabled?: boolean;
  mentionMembers?: readonly ChatMember[];
  onTyping?(): void;
  value?: string;
  onValueChange?(text: string): void;
  onEditLast?(): void;
  /** The conversation's draft key: files of its failed sends come back into this composer. */
  draftKey?: string;
}

/** The text box of a channel or thread: Markdown text, mentions, attachments and sending. */
export function MessageComposer({
  placeholder,
  onSend,
  threadMode = false,
  disabled = false,
  mentionMembers = NO_MEMBERS,
  onTyping,
  value,
  onValueChange,
  onEditLast,
  draftKey,
}: MessageComposerProps) {
  const t = useTranslations('Chat');
  const controlled = value !== undefined && onValueChange !== undefined;
  const [ownText, setOwnText] = useState('');
  const text = controlled ? value : ownText;
  const setText = (next: string) => (controlled ? onValueChange(next) : setOwnText(next));
  const [alsoSend, setAlsoSend] = useState(false);
  const [files, setFiles] = useState<File[]>([]);
  const box = useRef<HTMLTextAreaElement>(null);
  const chooser = useRef<HTMLInputElement>(null);
  const mentions = useMentionAutocomplete({ value: text, setValue: setText, textareaRef: box, members: mentionMembers });

  // Files of a failed send of this conversation come back here.
  const waiting = returnedFilesStore((state) => (draftKey ? (state.byKey[draftKey]?.length ?? 0) : 0));
  useEffect(() => {
    if (!draftKey || waiting === 0) return;
    const back = takeReturnedFiles(draftKey);
    if (back.length) setFiles((list) => [...list, ...back]);
  }, [draftKey, waiting]);

  const canSend = !disabled && (text.trim() !== '' || files.length > 0);

  const send = () => {
    const trimmed = text.trim();
    if (disabled || (trimmed === '' && files.length === 0)) return;
    onSend(trimmed, threadMode && alsoSend, files);
    setText('');
    setAlsoSend(false);
    setFiles([]);
    mentions.reset();
  };

  const change = (event: ChangeEvent<HTMLTextAreaElement>) => {
    setText(event.target.value);
    mentions.sync(event.target.value, event.target.selectionStart ?? event.target.value.length);
    onTyping?.();
  };

  const keyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.nativeEvent.isComposing || event.keyCode === 229) return;
    if (mentions.onKeyDown(event)) return;
    if (event.key === 'ArrowUp' && text === '' && onEditLast) {
      event.preventDefault();
      onEditLast();
      return;
    }
    if (event.key === 'Enter' && !event.shiftKey) {
      event.preventDefault();
      send();
    }
  };

  const pick = (event: ChangeEvent<HTMLInputElement>) => {
    const picked = Array.from(event.target.files ?? []);
    if (picked.length) setFiles((list) => [...list, ...picked]);
    event.target.value = '';
  };

  return (
    <div data-slot="message-composer" className="flex flex-col gap-2 rounded-lg border border-input p-2">
      {files.length > 0 && (
        <div className="flex flex-wrap gap-2" aria-label={t('attachments')}>
          {files.map((file, index) => (
            <AttachmentTile key={index} file={file} onRemove={() => setFiles((list) => list.filter((_, i) => i !== index))} />
          ))}
        </div>
      )}
      <div className="relative">
        {mentions.isOpen && <MentionCandidateList candidates={mentions.candidates} activeIndex={mentions.activeIndex} onSelect={mentions.complete} />}
        <textarea
          ref={box}
          rows={1}
          value={text}
          disabled={disabled}
          placeholder={placeholder}
          aria-label={placeholder}
          className="field-sizing-content max-h-40 min-h-10 w-full resize-none bg-transparent px-1 py-2 text-sm outline-none placeholder:text-muted-foreground disabled:opacity-50"
          onChange={change}
          onKeyDown={keyDown}
          onClick={(event) => mentions.sync(event.currentTarget.value, event.currentTarget.selectionStart ?? 0)}
        />
      </div>
      <div className="flex items-center gap-2">
        <input ref={chooser} type="file" multiple hidden onChange={pick} data-slot="file-chooser" />
        <button
          type="button"
          aria-label={t('attachFiles')}
          title={t('attachFiles')}
          disabled={disabled}
          className="flex size-8 items-center justify-center rounded-md text-muted-foreground hover:bg-muted disabled:opacity-50"
          onClick={() => chooser.current?.click()}
        >
          <Paperclip className="size-4" aria-hidden />
        </button>
        {threadMode && (
          <label className="flex items-center gap-1 text-xs text-muted-foreground">
            <input type="checkbox" checked={alsoSend} onChange={(event) => setAlsoSend(event.target.checked)} />
            {t('alsoSendToChannel')}
          </label>
        )}
        <button
          type="button"
          aria-label={t('send')}
          title={t('send')}
          disabled={!canSend}
          className="ml-auto flex size-8 items-center justify-center rounded-md bg-primary text-primary-foreground disabled:opacity-40"
          onClick={send}
        >
          <SendHorizontal className="size-4" aria-hidden />
        </button>
      </div>
    </div>
  );
}
