import { useTranslations } from 'use-intl';
import { Button } from '../../app/ui/button';
import { shownFailures, vaultSyncFailures } from './sync-failures';
import { vaultSyncScheduler, type VaultSyncScheduler } from './sync-scheduler';

/** One lasting notice per vault whose synchronisation keeps failing, until it succeeds or is dismissed. */
export function VaultSyncFailureNotices({ scheduler = vaultSyncScheduler }: { scheduler?: Pick<VaultSyncScheduler, 'syncNow'> }) {
  const t = useTranslations('LocalVaults');
  const byVault = vaultSyncFailures((state) => state.byVault);
  const dismiss = vaultSyncFailures((state) => state.dismiss);
  const shown = shownFailures(byVault);
  if (shown.length === 0) return null;
  return (
    <div data-slot="vault-sync-failures" className="flex shrink-0 flex-col gap-2 px-3 pt-3">
      {shown.map(([vault, failure]) => (
        <div key={vault} role="alert" className="flex flex-wrap items-center gap-2 rounded-md border border-destructive/40 bg-destructive/10 px-3 py-2 text-sm">
          <p className="min-w-0 flex-1 break-words">{t('syncFailing', { vault, message: failure.message })}</p>
          <Button type="button" size="sm" variant="outline" onClick={() => scheduler.syncNow(vault)}>
            {t('syncRetry')}
          </Button>
          <Button type="button" size="sm" variant="ghost" onClick={() => dismiss(vault)}>
            {t('syncDismiss')}
          </Button>
        </div>
      ))}
    </div>
  );
}
