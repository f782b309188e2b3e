import { CheckIcon } from 'lucide-react';
import type { ReactNode } from 'react';
import { useMemo, useState } from 'react';
import { useTranslations } from 'use-intl';
import { filterLabels, labelColor, type RepoLabel } from '../../app/work/labels';
import { Input } from '../../app/ui/inputs';
import { Popover, PopoverContent, PopoverTrigger } from '../../app/ui/menus';

export interface LabelPickerProps {
  trigger: ReactNode;
  labels: readonly RepoLabel[];
  selected: readonly string[];
  onToggle(name: string, add: boolean): void;
  onManage?(): void;
  loading?: boolean;
}

export function LabelDot({ name, color }: { name: string; color: string }) {
  return <span aria-hidden className="inline-block size-2.5 shrink-0 rounded-full" style={{ backgroundColor: labelColor(name, color) }} />;
}

/** A filterable list of a repository's labels; a click toggles one. */
export function LabelPicker({ trigger, labels, selected, onToggle, onManage, loading = false }: LabelPickerProps) {
  const t = useTranslations('Labels');
  const [open, setOpen] = useState(false);
  const [filter, setFilter] = useState('');
  const shown = useMemo(() => filterLabels(labels, filter), [labels, filter]);
  return (
    <Popover open={open} onOpenChange={setOpen} modal>
      <PopoverTrigger asChild>{trigger}</PopoverTrigger>
      <PopoverContent align="start" className="w-[268px] p-0">
        <div className="border-b border-border p-2">
          <Input value={filter} onChange={(event) => setFilter(event.target.value)} placeholder={t('filterPlaceholder')} aria-label={t('filterPlaceholder')} />
        </div>
        <div className="max-h-[260px] overflow-y-auto p-1" role="listbox" aria-multiselectable>
          {loading ? (
            <div className="px-2 py-1.5 text-sm text-muted-foreground">{t('loading')}</div>
          ) : shown.length === 0 ? (
            <div className="px-2 py-1.5 text-sm text-muted-foreground">{t('empty')}</div>
          ) : (
            shown.map((label) => {
              const isSelected = selected.includes(label.name);
              return (
                <button
                  key={label.name}
                  type="button"
                  role="option"
                  aria-selected={isSelected}
                  className="flex w-full items-start gap-2 rounded-sm px-2 py-1.5 text-left text-sm hover:bg-accent"
                  onClick={() => onToggle(label.name, !isSelected)}
                >
                  <span className="mt-1.5">
                    <LabelDot name={label.name} color={label.color} />
                  </span>
                  <span className="min-w-0 flex-1">
                    <span className="block truncate">{label.name}</span>
                    {label.description && <span className="block truncate text-xs text-muted-foreground">{label.description}</span>}
                  </span>
                  {isSelected && <CheckIcon className="mt-0.5 size-4" />}
                </button>
              );
            })
          )}
        </div>
        {onManage && (
          <div className="border-t border-border p-1">
            <button
              type="button"
              className="w-full rounded-sm px-2 py-1.5 text-left text-sm hover:bg-accent"
              onClick={() => {
                setOpen(false);
                onManage();
              }}
            >
              {t('editLabels')}
            </button>
          </div>
        )}
      </PopoverContent>
    </Popover>
  );
}
