import { Download, X } from 'lucide-react';
import { useTranslations } from 'use-intl';
import { Button } from '../../app/ui/button';
import { cn } from '../../app/ui/cn';
import { downloadPercent, type AppUpdateStatus } from './update-rules';
import { useAppUpdate } from './use-app-update';

export interface AppUpdateLabels {
  title: string;
  available: string;
  downloading: string;
  restarting: string;
  failed: string;
  dismiss: string;
  later: string;
  install: string;
  retry: string;
}

export interface AppUpdateBannerViewProps {
  status: AppUpdateStatus;
  labels: AppUpdateLabels;
  onInstall(): void;
  onDismiss(): void;
}

function statusLine(status: AppUpdateStatus, labels: AppUpdateLabels): string {
  switch (status.phase) {
    case 'error':
      return labels.failed;
    case 'installed':
      return labels.restarting;
    case 'downloading':
      return labels.downloading;
    default:
      return labels.available;
  }
}

/** The update banner at the bottom right of the main window; nothing while idle. */
export function AppUpdateBannerView({ status, labels, onInstall, onDismiss }: AppUpdateBannerViewProps) {
  if (status.phase === 'idle') return null;
  const percent = downloadPercent(status);
  const closable = status.phase === 'available' || status.phase === 'error';
  return (
    <div
      data-slot="app-update-banner"
      data-phase={status.phase}
      role="status"
      aria-live="polite"
      className="fixed right-4 bottom-4 z-50 w-[360px] max-w-[calc(100vw-2rem)] rounded-lg border border-border bg-card p-4 text-card-foreground shadow-lg"
    >
      <div className="flex items-start gap-3">
        <Download className="mt-0.5 size-4 shrink-0 text-primary" aria-hidden />
        <div className="min-w-0 flex-1">
          <p className="text-sm font-semibold">{labels.title}</p>
          <p data-slot="app-update-line" className="text-sm text-muted-foreground">
            {statusLine(status, labels)}
          </p>
          {status.phase === 'error' && (
            <p data-slot="app-update-error" className="mt-1 text-xs break-words whitespace-pre-wrap text-destructive">
              {status.message}
            </p>
          )}
        </div>
        {closable && (
          <button type="button" aria-label={labels.dismiss} onClick={onDismiss} className="rounded p-0.5 text-muted-foreground hover:bg-accent">
            <X className="size-4" aria-hidden />
          </button>
        )}
      </div>
      {status.phase === 'downloading' && (
        <div
          role="progressbar"
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={percent ?? undefined}
          className="mt-3 h-1.5 w-full overflow-hidden rounded-full bg-muted"
        >
          <div
            className={cn('h-full rounded-full bg-primary', percent === null ? 'w-1/3 animate-pulse' : 'transition-[width] duration-200')}
            style={percent === null ? undefined : { width: `${percent}%` }}
          />
        </div>
      )}
      {status.phase === 'available' && (
        <div className="mt-3 flex justify-end gap-2">
          <Button variant="ghost" size="sm" onClick={onDismiss}>
            {labels.later}
          </Button>
          <Button size="sm" onClick={onInstall}>
            {labels.install}
          </Button>
        </div>
      )}
      {status.phase === 'error' && (
        <div className="mt-3 flex justify-end">
          <Button size="sm" onClick={onInstall}>
            {labels.retry}
          </Button>
        </div>
      )}
    </div>
  );
}

/** The banner's texts for a status, from the `AppUpdate` namespace. */
export function useAppUpdateLabels(status: AppUpdateStatus): AppUpdateLabels {
  const t = useTranslations('AppUpdate');
  const percent = downloadPercent(status);
  return {
    title: t('title'),
    available: status.phase === 'available' ? t('available', { version: status.version }) : '',
    downloading: percent === null ? t('downloading') : t('downloadingPercent', { percent }),
    restarting: t('restarting'),
    failed: t('failed'),
    dismiss: t('dismiss'),
    later: t('later'),
    install: t('install'),
    retry: t('retry'),
  };
}

/** The update banner bound to the updater and the `AppUpdate` texts. */
export function AppUpdateBanner() {
  const { status, install, dismiss } = useAppUpdate();
  const labels = useAppUpdateLabels(status);
  return <AppUpdateBannerView status={status} labels={labels} onInstall={install} onDismiss={dismiss} />;
}
