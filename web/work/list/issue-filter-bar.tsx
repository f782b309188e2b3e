// The filter bar above the issue list and the board: search, Filter, Sort, Clear and Save view.
import { ArrowUpDownIcon, CheckIcon, FilterIcon, SearchIcon } from 'lucide-react';
import { useState } from 'react';
import { useTranslations } from 'use-intl';
import { Button } from '../../app/ui/button';
import { cn } from '../../app/ui/cn';
import { Input } from '../../app/ui/inputs';
import { Popover, PopoverContent, PopoverTrigger } from '../../app/ui/menus';
import { PriorityIcon } from '../../app/ui/priority-icon';
import { useStatusOptions } from '../../app/work/issue-hooks';
import { PRIORITIES } from '../../app/work/issues';
import { StatusIcon } from '../display/elements';
import { hasActiveFilter, type IssueSort, type SortDir, type SortField } from './filters';
import { issueFilterStore } from './filter-store';
import { SaveViewDialog } from './save-view-dialog';

const SORT_ENTRIES: ReadonlyArray<{ field: SortField; dir: SortDir; key: 'sortPriority' | 'sortUpdated' | 'sortPoints' | 'sortNumber' }> = [
  { field: 'priority', dir: 'desc', key: 'sortPriority' },
  { field: 'updated', dir: 'desc', key: 'sortUpdated' },
  { field: 'points', dir: 'desc', key: 'sortPoints' },
  { field: 'number', dir: 'asc', key: 'sortNumber' },
];

const sameSort = (a: IssueSort, b: IssueSort) => a?.field === b?.field && a?.dir === b?.dir;

function Toggle({ pressed, onClick, children }: { pressed: boolean; onClick(): void; children: React.ReactNode }) {
  return (
    <button
      type="button"
      role="menuitemcheckbox"
      aria-checked={pressed}
      onClick={onClick}
      className={cn('flex w-full items-center gap-2 rounded-sm px-2 py-1.5 text-left text-sm hover:bg-accent', pressed && 'bg-accent')}
    >
      <span className="flex-1">{children}</span>
      {pressed && <CheckIcon className="size-4" aria-hidden />}
    </button>
  );
}

export function IssueFilterBar() {
  const t = useTranslations('IssueFilter');
  const common = useTranslations('common');
  const statuses = useStatusOptions();
  const criteria = issueFilterStore((state) => state.criteria);
  const sort = issueFilterStore((state) => state.sort);
  const { setText, toggleStatus, togglePriority, setSort, clear } = issueFilterStore.getState();
  const [saving, setSaving] = useState(false);
  const count = (criteria.status?.length ?? 0) + (criteria.priority?.length ?? 0);
  const activeSort = SORT_ENTRIES.find((entry) => sameSort(entry, sort));

  return (
    <div data-slot="issue-filter-bar" className="flex flex-wrap items-center gap-2 border-b border-border px-3 py-2">
      <label className="relative min-w-[180px] flex-1 sm:max-w-xs">
        <SearchIcon className="pointer-events-none absolute left-2 top-1/2 size-4 -translate-y-1/2 text-muted-foreground" aria-hidden />
        <Input
          type="search"
          aria-label={t('searchPlaceholder')}
          placeholder={t('searchPlaceholder')}
          value={criteria.text ?? ''}
          onChange={(event) => setText(event.target.value)}
          className="h-8 pl-8"
        />
      </label>
      <Popover>
        <PopoverTrigger asChild>
          <Button type="button" variant="outline" size="sm" data-slot="filter-button">
            <FilterIcon className="size-4" aria-hidden />
            {t('filter')}
            {count > 0 && (
              <span data-slot="filter-count" className="rounded-full bg-primary px-1.5 text-[11px] font-semibold text-primary-foreground">
                {count}
              </span>
            )}
          </Button>
        </PopoverTrigger>
        <PopoverContent align="start" className="w-56 p-1" data-slot="filter-popover">
          <div className="px-2 py-1 text-xs font-medium text-muted-foreground">{t('statusHeading')}</div>
          {statuses.map((status) => (
            <Toggle key={status.key} pressed={criteria.status?.includes(status.key) ?? false} onClick={() => toggleStatus(status.key)}>
              <span className="flex items-center gap-2">
                <StatusIcon status={status} size={13} />
                {status.name}
              </span>
            </Toggle>
          ))}
          <div className="mt-1 border-t border-border px-2 pb-1 pt-2 text-xs font-medium text-muted-foreground">{t('priorityHeading')}</div>
          {PRIORITIES.map((priority) => (
            <Toggle key={priority.key} pressed={criteria.priority?.includes(priority.key) ?? false} onClick={() => togglePriority(priority.key)}>
              <span className="flex items-center gap-2">
                <PriorityIcon priorityKey={priority.key} />
                {common(`priority${priority.name}` as 'priorityHigh')}
              </span>
            </Toggle>
          ))}
        </PopoverContent>
      </Popover>
      <Popover>
        <PopoverTrigger asChild>
          <Button type="button" variant="outline" size="sm" data-slot="sort-button">
            <ArrowUpDownIcon className="size-4" aria-hidden />
            {activeSort ? t(activeSort.key) : t('sort')}
          </Button>
        </PopoverTrigger>
        <PopoverContent align="start" className="w-52 p-1" data-slot="sort-popover">
          {SORT_ENTRIES.map((entry) => {
            const active = sameSort(entry, sort);
            return (
              <Toggle key={entry.key} pressed={active} onClick={() => setSort(active ? null : { field: entry.field, dir: entry.dir })}>
                {t(entry.key)}
              </Toggle>
            );
          })}
        </PopoverContent>
      </Popover>
      {hasActiveFilter(criteria, sort) && (
        <Button type="button" variant="ghost" size="sm" onClick={clear} data-slot="filter-clear">
          {t('clear')}
        </Button>
      )}
      <Button type="button" variant="outline" size="sm" className="ml-auto" onClick={() => setSaving(true)} data-slot="save-view">
        {t('saveView')}
      </Button>
      <SaveViewDialog open={saving} onOpenChange={setSaving} />
    </div>
  );
}
