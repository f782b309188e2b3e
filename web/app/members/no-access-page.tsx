import { useState } from 'react';
import { useTranslations } from 'use-intl';
import { useSignOut } from '../auth/auth-actions';
import { logger } from '../log/logger';
import { Button } from '../ui/button';
import { useSessionUser } from '../work/session';

type RequestState = 'idle' | 'requesting' | 'requested' | 'failed';

/** The initial of the card: the resource's, or the product's; "?" for an empty name. */
export function accessInitial(resourceName: string | undefined): string {
  const name = resourceName ?? 'Vexlor';
  return name.trim().charAt(0).toUpperCase() || '?';
}

/**
 * The access-denied screen. The request button shows only when a request operation is given: without
 * one there is nothing to send, and claiming a request went out would mislead.
 */
export function NoAccessPage({ resourceName, onRequestAccess }: { resourceName?: string; onRequestAccess?: () => Promise<void> }) {
  const t = useTranslations('AccessDenied');
  const user = useSessionUser();
  const { signOut } = useSignOut();
  const [state, setState] = useState<RequestState>('idle');

  const request = async () => {
    if (!onRequestAccess) return;
    setState('requesting');
    try {
      await onRequestAccess();
      setState('requested');
    } catch (error) {
      logger.error('Failed to request access:', { error: error instanceof Error ? error.message : String(error) });
      setState('failed');
    }
  };

  return (
    <div data-slot="no-access-page" className="relative flex h-full min-h-[420px] items-center justify-center p-6">
      <div aria-hidden className="absolute inset-6 flex flex-col gap-3 opacity-20">
        <div className="h-6 w-1/3 rounded bg-muted" />
        <div className="h-4 w-2/3 rounded bg-muted" />
        <div className="h-32 rounded bg-muted" />
      </div>
      <div className="relative flex w-full max-w-sm flex-col items-center gap-4 rounded-xl border border-border bg-card p-8 text-center shadow-lg">
        <span className="grid size-12 place-items-center rounded-lg bg-primary text-lg font-bold text-primary-foreground">{accessInitial(resourceName)}</span>
        <h1 className="text-lg font-semibold">{resourceName ? t('title', { name: resourceName }) : t('titleGeneric')}</h1>
        <p className="text-sm text-muted-foreground">{t('description')}</p>
        {onRequestAccess &&
          (state === 'requested' ? (
            <div className="flex flex-col gap-1">
              <span className="text-sm font-medium">{t('requested')}</span>
              <span className="text-xs text-muted-foreground">{t('requestedHelp')}</span>
            </div>
          ) : (
            <>
              <Button type="button" size="lg" disabled={state === 'requesting'} onClick={() => void request()}>
                {state === 'requesting' ? t('requesting') : t('requestAccess')}
              </Button>
              {state === 'failed' && <p className="text-xs text-destructive">{t('requestError')}</p>}
            </>
          ))}
        <p className="text-xs text-muted-foreground">
          {t('signedInAs', { email: user?.email ?? '' })}{' '}
          <button type="button" className="underline" onClick={() => void signOut()}>
            {t('signOut')}
          </button>
        </p>
      </div>
    </div>
  );
}
