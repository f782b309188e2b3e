// The shell's jump list: pages, channels, workspaces, and the items the areas
// add (the current project's issues and documents), recently chosen first,
// then matching chat messages.
import { SearchIcon } from 'lucide-react';
import { useEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { useTranslations } from 'use-intl';
import { useStore } from 'zustand';
import { useSelectSwitcherWorkspace, useSwitcherWorkspaces } from '../accounts/use-switcher-workspaces';
import { useChannels, useChatMembers, useDmPeers, useMessageSearch } from '../chat/hooks';
import { useCurrentProjectId } from '../context/hooks';
import { extensions, type QuickOpenSource } from '../extensions/registry';
import { useHotkey, useIsMac } from '../hotkeys/provider';
import { formatHotkey } from '../hotkeys/spec';
import { useRouter } from '../router/nav-adapter';
import { cn } from '../ui/cn';
import { Dialog, DialogContent, DialogTitle } from '../ui/dialog';
import { MESSAGE_DEBOUNCE_MS, messageItems, parseMessageQuery, rankItems, searchesMessages, type QuickOpenItem } from './ranking';
import { quickOpenRecentsStore } from './recents-store';

const NAV_ITEMS = [
  ['my-work', 'navMyWork', '/'],
  ['issues', 'navIssues', '/issues'],
  ['sprints', 'navSprints', '/sprints'],
  ['roadmap', 'navRoadmap', '/roadmap'],
  ['docs', 'navDocs', '/docs'],
  ['messages', 'navMessages', '/messages'],
  ['members', 'navMembers', '/members'],
  ['saved-views', 'navSavedViews', '/views'],
  ['settings', 'navSettings', '/settings'],
] as const;

function useDebounced<T>(value: T, ms: number): T {
  const [debounced, setDebounced] = useState(value);
  useEffect(() => {
    const timer = setTimeout(() => setDebounced(value), ms);
    return () => clearTimeout(timer);
  }, [value, ms]);
  return debounced;
}

/** Items of the sources areas installed (documents among them), in their order. */
function useSourceItems(sources: readonly QuickOpenSource[]): QuickOpenItem[] {
  const lists = sources.map((source) => source.useItems());
  return useMemo(() => lists.flat(), lists); // eslint-disable-line react-hooks/exhaustive-deps
}

/** Every item of the list, in the specified order. */
function useQuickOpenItems(): QuickOpenItem[] {
  const t = useTranslations('QuickOpen');
  const projectId = useCurrentProjectId() || null;
  const channels = useChannels(projectId);
  const peers = useDmPeers(projectId);
  const workspaces = useSwitcherWorkspaces();
  const selectWorkspace = useSelectSwitcherWorkspace();
  const sourceItems = useSourceItems(extensions().quickOpenSources);
  return useMemo(() => {
    const items: QuickOpenItem[] = [];
    for (const channel of channels) {
      if (channel.archived) continue;
      if (channel.kind === 'dm' || channel.kind === 'group_dm') {
        const names = peers.filter((peer) => peer.channelId === channel.id).map((peer) => peer.displayName || peer.accountName);
        items.push({ id: `channel:${channel.id}`, kind: 'dm', label: names.length > 0 ? names.join(', ') : t('dmSelf'), hint: t('hintDm'), href: `/messages/${channel.id}` });
      } else {
        items.push({ id: `channel:${channel.id}`, kind: 'channel', label: channel.name ?? '', hint: t('hintChannel'), href: `/messages/${channel.id}` });
      }
    }
    for (const workspace of workspaces) {
      items.push({ id: `workspace:${workspace.id}`, kind: 'workspace', label: workspace.name, hint: t('hintWorkspace'), action: () => selectWorkspace(workspace) });
    }
    for (const [name, key, href] of NAV_ITEMS) items.push({ id: `nav:${name}`, kind: 'nav', label: t(key), href });
    items.push(...sourceItems);
    return items;
  }, [channels, peers, workspaces, selectWorkspace, sourceItems, t]);
}

function useMessageResults(query: string): QuickOpenItem[] {
  const projectId = useCurrentProjectId() || null;
  const channels = useChannels(projectId);
  const members = useChatMembers(projectId);
  const debounced = useDebounced(query, MESSAGE_DEBOUNCE_MS);
  const parsed = useMemo(() => parseMessageQuery(debounced), [debounced]);
  const active = debounced.trim() !== '' && searchesMessages(parsed);
  const { results } = useMessageSearch(projectId, channels, active ? parsed.text : '');
  return useMemo(() => {
    if (!active || query.trim() === '') return [];
    const names = new Map(channels.map((channel) => [channel.id, channel.name ?? '']));
    return messageItems(results, parsed, names, members);
  }, [active, query, channels, results, parsed, members]);
}

function QuickOpenPanel({ onChoose }: { onChoose(item: QuickOpenItem): void }) {
  const t = useTranslations('QuickOpen');
  const [query, setQuery] = useState('');
  const [selected, setSelected] = useState(0);
  const recentIds = useStore(quickOpenRecentsStore, (state) => state.recentIds);
  const items = useQuickOpenItems();
  const ranked = useMemo(() => rankItems(items, query, recentIds), [items, query, recentIds]);
  const messages = useMessageResults(query);
  const list = useMemo(() => [...ranked, ...messages], [ranked, messages]);
  const listRef = useRef<HTMLUListElement>(null);

  useEffect(() => setSelected(0), [query]);
  useEffect(() => {
    listRef.current?.querySelector('[aria-selected="true"]')?.scrollIntoView?.({ block: 'nearest' });
  }, [selected]);

  const onKeyDown = (event: ReactKeyboardEvent) => {
    if (event.nativeEvent.isComposing) return;
    if (event.key === 'ArrowDown') {
      event.preventDefault();
      setSelected((n) => Math.min(n + 1, list.length - 1));
    } else if (event.key === 'ArrowUp') {
      event.preventDefault();
      setSelected((n) => Math.max(n - 1, 0));
    } else if (event.key === 'Enter') {
      event.preventDefault();
      const item = list[selected];
      if (item) onChoose(item);
    }
  };

  return (
    <div data-slot="quick-open" className="flex w-[560px] max-w-full flex-col">
      <div className="flex items-center gap-2 border-b border-border px-3 py-2">
        <SearchIcon className="size-4 text-muted-foreground" aria-hidden />
        <input
          autoFocus
          role="combobox"
          aria-expanded
          aria-controls="quick-open-list"
          aria-label={t('placeholder')}
          placeholder={t('placeholder')}
          value={query}
          onChange={(event) => setQuery(event.target.value)}
          onKeyDown={onKeyDown}
          className="min-w-0 flex-1 bg-transparent text-sm outline-none"
        />
        <kbd className="rounded border border-border px-1 text-[10px] text-muted-foreground">{t('esc')}</kbd>
      </div>
      <ul id="quick-open-list" ref={listRef} role="listbox" className="max-h-[320px] overflow-y-auto p-1">
        {list.length === 0 && <li className="px-3 py-6 text-center text-sm text-muted-foreground">{t('noResults')}</li>}
        {list.map((item, index) => (
          <li
            key={item.id}
            role="option"
            aria-selected={index === selected}
            data-id={item.id}
            onMouseMove={() => setSelected(index)}
            onClick={() => onChoose(item)}
            className={cn('flex cursor-pointer items-center gap-2 rounded px-3 py-1.5 text-sm', index === selected && 'bg-accent text-accent-foreground')}
          >
            <span className="min-w-0 flex-1 truncate">{item.label}</span>
            {item.hint && <span className="shrink-0 truncate text-xs text-muted-foreground">{item.hint}</span>}
          </li>
        ))}
      </ul>
      <div className="border-t border-border px-3 py-1.5 text-xs text-muted-foreground">{t('searchHint')}</div>
    </div>
  );
}

/** The quick-open trigger ("sidebar": a field-like button; "icon": a round icon button) with its dialog and mod+k. */
export function QuickOpen({ variant }: { variant: 'sidebar' | 'icon' }) {
  const t = useTranslations('QuickOpen');
  const isMac = useIsMac();
  const router = useRouter();
  const [open, setOpen] = useState(false);
  useHotkey('mod+k', () => setOpen((value) => !value), { allowInInput: true });

  const choose = (item: QuickOpenItem) => {
    setOpen(false);
    quickOpenRecentsStore.getState().remember(item.id);
    if (item.action) item.action();
    else if (item.href) router.push(item.href);
  };

  return (
    <>
      {variant === 'sidebar' ? (
        <button
          type="button"
          data-slot="quick-open-trigger"
          onClick={() => setOpen(true)}
          className="mx-2 mt-2 flex items-center gap-2 rounded-md border border-border bg-background px-2 py-1.5 text-left text-sm text-muted-foreground hover:bg-accent"
        >
          <SearchIcon className="size-4" aria-hidden />
          <span className="flex-1 truncate">{t('triggerPlaceholder')}</span>
          <kbd className="text-[10px]" title={formatHotkey('mod+k', isMac)}>
            ⌘K
          </kbd>
        </button>
      ) : (
        <button
          type="button"
          data-slot="quick-open-icon"
          aria-label={t('triggerLabel')}
          onClick={() => setOpen(true)}
          className="flex size-8 items-center justify-center rounded-full hover:bg-accent"
        >
          <SearchIcon className="size-4" aria-hidden />
        </button>
      )}
      <Dialog open={open} onOpenChange={setOpen}>
        <DialogContent className="top-[20%] translate-y-0 p-0 sm:max-w-[560px]" showCloseButton={false} aria-describedby={undefined}>
          <DialogTitle className="sr-only">{t('triggerLabel')}</DialogTitle>
          {open && <QuickOpenPanel onChoose={choose} />}
        </DialogContent>
      </Dialog>
    </>
  );
}
