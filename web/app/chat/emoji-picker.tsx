import { SmilePlus } from 'lucide-react';
import { useState } from 'react';
import { useTranslations } from 'use-intl';
import { cn } from '../ui/cn';
import { Input } from '../ui/inputs';
import { Popover, PopoverContent, PopoverTrigger } from '../ui/menus';
import { EMOJI_CATALOG, QUICK_REACTIONS, recordEmojiUse, searchEmoji, useRecentEmoji } from './emoji';
import type { ReactionGroup } from './records';

function EmojiGrid({ emoji, onPick }: { emoji: readonly string[]; onPick(emoji: string): void }) {
  return (
    <div className="grid grid-cols-8 gap-0.5">
      {emoji.map((value) => (
        <button
          key={value}
          type="button"
          data-slot="emoji-option"
          className="flex size-8 items-center justify-center rounded text-lg hover:bg-muted"
          onClick={() => onPick(value)}
        >
          {value}
        </button>
      ))}
    </div>
  );
}

/** Search field and emoji grids: the matches of a query, else the recent list and each catalog group. */
export function EmojiPicker({ recent, onPick }: { recent: readonly string[]; onPick(emoji: string): void }) {
  const t = useTranslations('Chat');
  const [query, setQuery] = useState('');
  const matches = query.trim() === '' ? null : searchEmoji(query).map((entry) => entry.emoji);
  return (
    <div data-slot="emoji-picker" className="flex w-[300px] flex-col gap-2">
      <Input autoFocus value={query} placeholder={t('searchEmoji')} aria-label={t('searchEmoji')} onChange={(event) => setQuery(event.target.value)} />
      <div className="max-h-[260px] overflow-y-auto">
        {matches ? (
          matches.length > 0 ? (
            <EmojiGrid emoji={matches} onPick={onPick} />
          ) : (
            <p className="py-4 text-center text-sm text-muted-foreground">{t('noEmojiFound')}</p>
          )
        ) : (
          <>
            {recent.length > 0 && (
              <section className="mb-2">
                <h3 className="mb-1 text-xs font-medium text-muted-foreground">{t('recentEmoji')}</h3>
                <EmojiGrid emoji={recent} onPick={onPick} />
              </section>
            )}
            {EMOJI_CATALOG.map((group) => (
              <section key={group.id} className="mb-2">
                <h3 className="mb-1 text-xs font-medium text-muted-foreground">{t(group.titleKey)}</h3>
                <EmojiGrid emoji={group.entries.map((entry) => entry.emoji)} onPick={onPick} />
              </section>
            ))}
          </>
        )}
      </div>
    </div>
  );
}

/** A message's reaction chips and the add-reaction button. */
export function ReactionBar({
  groups,
  onToggle,
  onPick,
  revealOnHover = false,
}: {
  groups: readonly ReactionGroup[];
  onToggle(emoji: string, reactedByMe: boolean): void;
  onPick(emoji: string): void;
  /** Shows the add button only while the surrounding `group` is pointed at or focused, or the picker is open. */
  revealOnHover?: boolean;
}) {
  const t = useTranslations('Chat');
  const recent = useRecentEmoji();
  const [open, setOpen] = useState(false);
  return (
    <div data-slot="reaction-bar" className="flex flex-wrap items-center gap-1">
      {groups.map((group) => (
        <button
          key={group.emoji}
          type="button"
          data-slot="reaction-chip"
          aria-pressed={group.reactedByMe}
          className={cn(
            'flex h-6 items-center gap-1 rounded-full border px-2 text-xs',
            group.reactedByMe ? 'border-primary bg-primary/15 text-primary' : 'border-border hover:bg-muted',
          )}
          onClick={() => {
            if (!group.reactedByMe) recordEmojiUse(group.emoji);
            onToggle(group.emoji, group.reactedByMe);
          }}
        >
          <span>{group.emoji}</span>
          <span>{group.count}</span>
        </button>
      ))}
      <Popover open={open} onOpenChange={setOpen}>
        <PopoverTrigger asChild>
          <button
            type="button"
            aria-label={t('addReaction')}
            title={t('addReaction')}
            className={cn(
              'flex size-6 items-center justify-center rounded-full text-muted-foreground hover:bg-muted',
              revealOnHover && 'opacity-0 focus-visible:opacity-100 group-hover:opacity-100 group-focus-within:opacity-100 data-[state=open]:opacity-100',
            )}
          >
            <SmilePlus className="size-4" aria-hidden />
          </button>
        </PopoverTrigger>
        <PopoverContent className="w-auto p-2" align="start">
          <EmojiPicker
            recent={recent.length > 0 ? recent : QUICK_REACTIONS}
            onPick={(emoji) => {
              recordEmojiUse(emoji);
              onPick(emoji);
              setOpen(false);
            }}
          />
        </PopoverContent>
      </Popover>
    </div>
  );
}
