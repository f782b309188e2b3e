import { useTranslations } from 'use-intl';
import { cn } from './cn';

export type PriorityKey = 'urgent' | 'high' | 'medium' | 'low';

export interface PriorityDefinition {
  key: PriorityKey;
  /** Key of the priority's name in the `common` catalog namespace. */
  nameKey: 'priorityUrgent' | 'priorityHigh' | 'priorityMedium' | 'priorityLow';
  color: string;
  glyph: string;
  weight: number;
}

export const PRIORITIES: readonly PriorityDefinition[] = [
  { key: 'urgent', nameKey: 'priorityUrgent', color: '#f4655b', glyph: '!!', weight: 4 },
  { key: 'high', nameKey: 'priorityHigh', color: '#f59e42', glyph: '▲', weight: 3 },
  { key: 'medium', nameKey: 'priorityMedium', color: '#e2c04f', glyph: '●', weight: 2 },
  { key: 'low', nameKey: 'priorityLow', color: '#7c8b9d', glyph: '▽', weight: 1 },
];

export function PriorityIcon({ priorityKey, className }: { priorityKey: string; className?: string }) {
  const t = useTranslations('common');
  const priority = PRIORITIES.find((entry) => entry.key === priorityKey);
  if (!priority) return null;
  const name = t(priority.nameKey);
  return (
    <span
      data-slot="priority-icon"
      role="img"
      aria-label={name}
      title={name}
      className={cn('inline-flex w-4 justify-center text-xs font-bold leading-none', className)}
      style={{ color: priority.color }}
    >
      {priority.glyph}
    </span>
  );
}
