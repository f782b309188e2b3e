import { useCallback, useMemo, useState, type KeyboardEvent, type RefObject } from 'react';
import type { ChatMember } from '../../app/chat/records';
import { isDmKind } from '../../app/chat/records';

const NAME_CHAR = /[A-Za-z0-9_-]/;
const QUERY = /^[A-Za-z0-9_-]*$/;
export const MENTION_LIMIT = 8;
export const CHANNEL_MENTION_ID = 'broadcast:channel';

export interface MentionQuery {
  query: string;
  start: number;
}

/** The mention being typed at the caret: the last "@" before it, not inside a word, followed by name characters only. */
export function mentionQueryAt(text: string, caret: number): MentionQuery | null {
  const before = text.slice(0, caret);
  const start = before.lastIndexOf('@');
  if (start < 0) return null;
  if (start > 0 && NAME_CHAR.test(before[start - 1])) return null;
  const query = before.slice(start + 1);
  return QUERY.test(query) ? { query, start } : null;
}

/** Replaces "@query" up to the caret by "@accountName " and answers the text and the caret after the space. */
export function insertMention(text: string, caret: number, start: number, accountName: string): { text: string; caret: number } {
  const inserted = `@${accountName} `;
  return { text: text.slice(0, start) + inserted + text.slice(caret), caret: start + inserted.length };
}

export function filterMentionCandidates(members: readonly ChatMember[], query: string, limit = MENTION_LIMIT): ChatMember[] {
  const q = query.toLowerCase();
  const matches = q === ''
    ? members
    : members.filter((m) => m.accountName.toLowerCase().startsWith(q) || m.displayName.toLowerCase().includes(q));
  return matches.slice(0, limit);
}

/** Topic channels offer "@channel" first; direct messages, and channels of unknown kind, only the members. */
export function withChannelMention(members: readonly ChatMember[], kind: string | null | undefined, label: string): readonly ChatMember[] {
  if (!kind || isDmKind(kind)) return members;
  return [{ userId: CHANNEL_MENTION_ID, accountName: 'channel', displayName: label, avatarUrl: null }, ...members];
}

export interface MentionAutocomplete {
  candidates: ChatMember[];
  isOpen: boolean;
  activeIndex: number;
  sync(text: string, caret: number): void;
  /** Handles the pop-up's keys; answers whether the key was consumed. */
  onKeyDown(event: KeyboardEvent): boolean;
  complete(member: ChatMember): void;
  reset(): void;
}

export function useMentionAutocomplete({
  value,
  setValue,
  textareaRef,
  members,
  limit = MENTION_LIMIT,
}: {
  value: string;
  setValue(text: string): void;
  textareaRef: RefObject<HTMLTextAreaElement | null>;
  members: readonly ChatMember[];
  limit?: number;
}): MentionAutocomplete {
  const [mention, setMention] = useState<MentionQuery | null>(null);
  const [activeIndex, setActiveIndex] = useState(0);
  const candidates = useMemo(() => (mention ? filterMentionCandidates(members, mention.query, limit) : []), [members, mention, limit]);
  const isOpen = mention !== null && candidates.length > 0;

  const sync = useCallback(
    (text: string, caret: number) => {
      if (members.length === 0) return;
      setMention(mentionQueryAt(text, caret));
      setActiveIndex(0);
    },
    [members.length],
  );
  const reset = useCallback(() => {
    setMention(null);
    setActiveIndex(0);
  }, []);

  const complete = useCallback(
    (member: ChatMember) => {
      if (!mention) return;
      const caret = textareaRef.current?.selectionStart ?? value.length;
      const next = insertMention(value, caret, mention.start, member.accountName);
      setValue(next.text);
      reset();
      requestAnimationFrame(() => {
        const box = textareaRef.current;
        if (!box) return;
        box.focus();
        box.setSelectionRange(next.caret, next.caret);
      });
    },
    [mention, textareaRef, value, setValue, reset],
  );

  const onKeyDown = useCallback(
    (event: KeyboardEvent) => {
      if (!isOpen) return false;
      switch (event.key) {
        case 'ArrowDown':
          setActiveIndex((i) => (i + 1) % candidates.length);
          break;
        case 'ArrowUp':
          setActiveIndex((i) => (i - 1 + candidates.length) % candidates.length);
          break;
        case 'Enter':
        case 'Tab':
          complete(candidates[Math.min(activeIndex, candidates.length - 1)]);
          break;
        case 'Escape':
          reset();
          break;
        default:
          return false;
      }
      event.preventDefault();
      event.stopPropagation();
      return true;
    },
    [isOpen, candidates, activeIndex, complete, reset],
  );

  return { candidates, isOpen, activeIndex, sync, onKeyDown, complete, reset };
}
