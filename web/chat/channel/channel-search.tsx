import { Search, X } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useTranslations } from 'use-intl';
import { useChannels, useMessageSearch } from '../../app/chat/hooks';
import { MessageTime } from '../../app/chat/message-time';
import { Popover, PopoverContent, PopoverTrigger } from '../../app/ui/menus';
import { useOpenChannel } from '../nav/open-channel';
import { authorLabel } from './message-item';

export const SEARCH_DEBOUNCE_MS = 300;

function useDebounced(value: string, ms: number): string {
  const [settled, setSettled] = useState(value);
  useEffect(() => {
    const timer = setTimeout(() => setSettled(value), ms);
    return () => clearTimeout(timer);
  }, [value, ms]);
  return settled;
}

/** The header's message search over the project's channels; a result opens its channel. */
export function ChannelSearch({ projectId }: { projectId: string }) {
  const t = useTranslations('Messages');
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState('');
  const debounced = useDebounced(query, SEARCH_DEBOUNCE_MS);
  const channels = useChannels(projectId);
  const { results, isLoading } = useMessageSearch(projectId, channels, debounced);
  const openChannel = useOpenChannel();
  const names = new Map(channels.map((channel) => [channel.id, channel.name]));
  const settled = debounced.trim();
  return (
    <Popover open={open} onOpenChange={setOpen}>
      <PopoverTrigger asChild>
        <button type="button" aria-label={t('searchMessages')} title={t('searchMessages')} className="flex size-8 items-center justify-center rounded-md hover:bg-muted">
          <Search className="size-4" aria-hidden />
        </button>
      </PopoverTrigger>
      <PopoverContent align="end" className="w-[360px] p-2" data-slot="channel-search">
        <div className="flex items-center gap-1">
          <input
            autoFocus
            value={query}
            aria-label={t('searchMessages')}
            placeholder={t('searchMessages')}
            onChange={(event) => setQuery(event.target.value)}
            className="h-8 min-w-0 flex-1 rounded-md border border-input bg-background px-2 text-sm outline-none"
          />
          <button
            type="button"
            aria-label={t('closeSearch')}
            className="flex size-8 items-center justify-center rounded-md hover:bg-muted"
            onClick={() => {
              setQuery('');
              setOpen(false);
            }}
          >
            <X className="size-4" aria-hidden />
          </button>
        </div>
        <div className="mt-2 max-h-80 overflow-y-auto text-sm">
          {settled === '' ? (
            <p className="p-2 text-muted-foreground">{t('searchEmpty')}</p>
          ) : isLoading || settled !== query.trim() ? (
            <p className="p-2 text-muted-foreground">{t('searching')}</p>
          ) : results.length === 0 ? (
            <p className="p-2 text-muted-foreground">{t('noResults')}</p>
          ) : (
            <ul>
              {results.slice(0, 30).map((message) => (
                <li key={message.id}>
                  <button
                    type="button"
                    data-slot="search-result"
                    className="flex w-full flex-col gap-0.5 rounded-md p-2 text-left hover:bg-muted"
                    onClick={() => {
                      setOpen(false);
                      openChannel(message.channelId);
                    }}
                  >
                    <span className="flex items-baseline gap-2 text-xs text-muted-foreground">
                      <span className="font-medium">{names.get(message.channelId) || t('directMessages')}</span>
                      <span>{authorLabel(message, t('you'))}</span>
                      <MessageTime iso={message.createdAt} withDate />
                    </span>
                    <span className="line-clamp-2">{message.body}</span>
                  </button>
                </li>
              ))}
            </ul>
          )}
        </div>
      </PopoverContent>
    </Popover>
  );
}
