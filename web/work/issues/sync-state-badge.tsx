import { useTranslations } from 'use-intl';
import { cn } from '../../app/ui/cn';
import { syncStateBadge, type SyncState } from '../../app/work/issues';

/** "Not synced" or "Conflict" with its hint; nothing for the other states. */
export function SyncStateBadge({ state, className }: { state: SyncState; className?: string }) {
  const t = useTranslations('SyncState');
  const badge = syncStateBadge(state);
  if (!badge) return null;
  return (
    <span
      title={t(`${badge.key}Hint`)}
      className={cn(
        'inline-flex items-center rounded-sm px-1.5 py-0.5 text-xs font-medium',
        badge.tone === 'warning' ? 'bg-warning/15 text-warning' : 'bg-destructive/15 text-destructive',
        className,
      )}
    >
      {t(badge.key)}
    </span>
  );
}
