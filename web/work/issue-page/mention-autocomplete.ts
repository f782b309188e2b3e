// The "@" member list of a text field: opens while the caret sits in a mention, moves with the
// arrow keys, inserts with Enter or Tab and closes with Escape.
import { useCallback, useMemo, useState, type KeyboardEvent, type RefObject } from 'react';
import { insertMention, mentionCandidates, mentionQueryAt, MENTION_LIMIT, type MentionMember } from './rules';

export function useMentionAutocomplete<M extends MentionMember>(
  text: string,
  setText: (text: string) => void,
  field: RefObject<HTMLTextAreaElement | null>,
  members: readonly M[],
  limit = MENTION_LIMIT,
) {
  const [mention, setMention] = useState<{ start: number; query: string; caret: number } | null>(null);
  const [highlight, setHighlight] = useState(0);
  const candidates = useMemo(() => (mention ? mentionCandidates(members, mention.query, limit) : []), [members, mention, limit]);
  const open = mention !== null && candidates.length > 0;

  /** Re-reads the text before the caret; call on every change and click. */
  const examine = useCallback((value: string, caret: number) => {
    const found = mentionQueryAt(value, caret);
    setMention(found ? { ...found, caret } : null);
    setHighlight(0);
  }, []);

  const choose = useCallback(
    (member: M) => {
      if (!mention) return;
      const next = insertMention(text, mention.caret, mention.start, member.login);
      setText(next.text);
      setMention(null);
      requestAnimationFrame(() => {
        const element = field.current;
        if (!element) return;
        element.focus();
        element.setSelectionRange(next.caret, next.caret);
      });
    },
    [field, mention, setText, text],
  );

  /** Handles the list's keys; true when the key was used. */
  const onKeyDown = useCallback(
    (event: KeyboardEvent) => {
      if (!open) return false;
      if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
        event.preventDefault();
        const step = event.key === 'ArrowDown' ? 1 : -1;
        setHighlight((index) => (index + step + candidates.length) % candidates.length);
        return true;
      }
      if (event.key === 'Enter' || event.key === 'Tab') {
        event.preventDefault();
        choose(candidates[highlight] ?? candidates[0]);
        return true;
      }
      if (event.key === 'Escape') {
        event.preventDefault();
        setMention(null);
        return true;
      }
      return false;
    },
    [candidates, choose, highlight, open],
  );

  return { open, candidates, highlight, examine, choose, onKeyDown, close: () => setMention(null) };
}
