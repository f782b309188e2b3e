import { SearchIcon, XIcon } from 'lucide-react';
import { useTranslations } from 'use-intl';
import { cn } from '../../app/ui/cn';
import { highlightParts, type SearchHit } from './search';

/** The text with every occurrence of the query marked. */
export function HighlightedText({ text, query }: { text: string; query: string }) {
  return (
    <>
      {highlightParts(text, query).map((part, i) =>
        part.match ? (
          <mark key={i} className="rounded-sm bg-warning/30 text-inherit">
            {part.text}
          </mark>
        ) : (
          <span key={i}>{part.text}</span>
        ),
      )}
    </>
  );
}

export function DocSearchInput({ value, onChange, className }: { value: string; onChange: (value: string) => void; className?: string }) {
  const t = useTranslations('DocSearch');
  return (
    <div className={cn('relative flex items-center', className)}>
      <SearchIcon className="pointer-events-none absolute left-2 size-3.5 text-muted-foreground" aria-hidden />
      <input
        type="search"
        value={value}
        onChange={(event) => onChange(event.target.value)}
        placeholder={t('placeholder')}
        aria-label={t('placeholder')}
        className="h-8 w-full rounded-md border border-border bg-transparent pr-7 pl-7 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring/50 [&::-webkit-search-cancel-button]:hidden"
      />
      {value !== '' && (
        <button
          type="button"
          aria-label={t('clear')}
          title={t('clear')}
          onClick={() => onChange('')}
          className="absolute right-1.5 rounded p-0.5 text-muted-foreground hover:bg-accent"
        >
          <XIcon className="size-3.5" aria-hidden />
        </button>
      )}
    </div>
  );
}

export function DocSearchResults({ hits, query, onOpen }: { hits: readonly SearchHit[]; query: string; onOpen: (relPath: string) => void }) {
  const t = useTranslations('DocSearch');
  const q = query.trim();
  if (hits.length === 0) return <p className="px-3 py-2 text-sm text-muted-foreground">{t('noResults')}</p>;
  return (
    <ul className="flex flex-col gap-0.5 p-1">
      {hits.map((hit) => (
        <li key={hit.relPath}>
          <button type="button" onClick={() => onOpen(hit.relPath)} className="flex w-full flex-col items-start gap-0.5 rounded-md px-2 py-1.5 text-left hover:bg-accent">
            <span className="text-sm font-medium">
              <HighlightedText text={hit.title} query={q} />
            </span>
            <span className="font-mono text-[11px] text-muted-foreground">{hit.relPath}</span>
            {hit.snippet !== null && (
              <span className="line-clamp-2 text-xs text-muted-foreground">
                <HighlightedText text={hit.snippet} query={q} />
              </span>
            )}
          </button>
        </li>
      ))}
    </ul>
  );
}

/** The documents carrying the selected tag, in place of the tree. */
export function DocTagFilterList({ tag, docs, onOpen, onClear }: { tag: string; docs: readonly { path: string; title: string }[]; onOpen: (path: string) => void; onClear: () => void }) {
  const t = useTranslations('Docs');
  return (
    <div className="flex flex-col gap-1 p-1">
      <div className="flex items-center justify-between px-2 py-1 text-sm">
        <span className="font-medium">#{tag}</span>
        <button type="button" onClick={onClear} className="rounded px-1.5 text-xs text-muted-foreground hover:bg-accent">
          {t('tagClear')}
        </button>
      </div>
      <ul className="flex flex-col gap-0.5">
        {docs.map((doc) => (
          <li key={doc.path}>
            <button type="button" onClick={() => onOpen(doc.path)} className="w-full rounded-md px-2 py-1 text-left text-sm hover:bg-accent">
              {doc.title}
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}
