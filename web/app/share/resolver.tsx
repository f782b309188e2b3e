// Opens the pending share target once someone is signed in: binds it to the
// account, looks it up and goes there, or explains why it cannot.
import { useEffect, useState } from 'react';
import { useStore } from 'zustand';
import { useTranslations } from 'use-intl';
import { authStore, useAuth } from '../auth/auth-store';
import { useRouter } from '../router/nav-adapter';
import { Button } from '../ui/button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../ui/dialog';
import { openSharedCallWindow } from './call-window';
import { metricKind } from './links';
import { trackShareEvent } from './metrics';
import { isLiveAt, pendingShareStore, type PendingShare } from './pending-share';
import { resolveShareTarget, type ShareResolution } from './resolve';

export type ShareLinkError = 'temporary' | 'unavailable';

interface RaisedError {
  kind: ShareLinkError;
  pendingId: string;
  accountId: string;
}

export interface ShareResolverDeps {
  resolve: (target: PendingShare['target']) => Promise<ShareResolution>;
  openCall: typeof openSharedCallWindow;
  now: () => number;
}

const defaultDeps: ShareResolverDeps = { resolve: (target) => resolveShareTarget(target), openCall: openSharedCallWindow, now: Date.now };

/** The call id a resolved call path names, when it is a call route of that call. */
function callRoute(path: string, callId: string): { channelId: string } | null {
  const match = /^\/call\/([^/?#]+)\?call=([^&#]+)$/.exec(path);
  if (!match || decodeURIComponent(match[2]).toLowerCase() !== callId.toLowerCase()) return null;
  return { channelId: decodeURIComponent(match[1]) };
}

/** Shell effect: resolves the pending target for the signed-in user and shows the error dialog when it cannot. */
export function useShareLinkResolver(deps: ShareResolverDeps = defaultDeps): { error: ShareLinkError | null; close(): void; retry(): void } {
  const pending = useStore(pendingShareStore, (state) => state.pending);
  const { user } = useAuth();
  const userId = user?.id ?? null;
  const router = useRouter();
  const [attempt, setAttempt] = useState(0);
  const [raised, setRaised] = useState<RaisedError | null>(null);

  const pendingId = pending?.id ?? null;
  const pendingAccount = pending?.accountId ?? null;

  useEffect(() => {
    const store = pendingShareStore.getState();
    const current = store.pending;
    if (!current || !userId) return;
    if (current.accountId !== null && current.accountId !== userId) {
      store.complete(current.id);
      return;
    }
    if (!isLiveAt(current, deps.now())) {
      store.complete(current.id);
      return;
    }
    if (current.accountId === null) {
      store.bind(userId);
      return;
    }
    if (raised && raised.pendingId === current.id && raised.accountId === userId) return;
    let cancelled = false;
    const stillCurrent = () =>
      !cancelled && pendingShareStore.getState().pending?.id === current.id && (authStore.getState().user?.id ?? null) === userId;
    const fail = () => {
      trackShareEvent('link_failed', metricKind(current.target));
      setRaised({ kind: 'temporary', pendingId: current.id, accountId: userId });
    };
    void (async () => {
      const result = await deps.resolve(current.target);
      if (!stillCurrent()) return;
      if (result.kind === 'unavailable') {
        setRaised({ kind: 'unavailable', pendingId: current.id, accountId: userId });
        return;
      }
      if (result.kind === 'failed') {
        fail();
        return;
      }
      if (current.target.kind === 'call') {
        const route = callRoute(result.path, current.target.id);
        if (!route) {
          fail();
          return;
        }
        const opened = await deps.openCall(route.channelId, current.target.id);
        if (!stillCurrent()) return;
        if (!opened.ok) {
          fail();
          return;
        }
        pendingShareStore.getState().complete(current.id);
        return;
      }
      router.push(result.path);
      pendingShareStore.getState().complete(current.id);
    })();
    return () => {
      cancelled = true;
    };
    // `raised` is read, not followed: a new error must not start a new lookup.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [pendingId, pendingAccount, userId, attempt]);

  const error = raised && pending && raised.pendingId === pending.id && raised.accountId === userId ? raised.kind : null;
  return {
    error,
    close() {
      if (raised) pendingShareStore.getState().complete(raised.pendingId);
      setRaised(null);
    },
    retry() {
      setRaised(null);
      setAttempt((n) => n + 1);
    },
  };
}

export function ShareLinkErrorDialog({ error, onClose, onRetry }: { error: ShareLinkError | null; onClose(): void; onRetry(): void }) {
  const t = useTranslations('ShareLink');
  const common = useTranslations('common');
  return (
    <Dialog open={error !== null} onOpenChange={(open) => !open && onClose()}>
      <DialogContent data-slot="share-link-error" data-error={error ?? undefined} showCloseButton={false}>
        <DialogHeader>
          <DialogTitle>{t('errorTitle')}</DialogTitle>
          <DialogDescription>{error ? t(error) : null}</DialogDescription>
          {error === 'unavailable' && <p className="text-sm text-muted-foreground">{t('accessHelp')}</p>}
        </DialogHeader>
        <DialogFooter>
          <Button variant="outline" onClick={onClose}>
            {common('close')}
          </Button>
          {error === 'temporary' && <Button onClick={onRetry}>{t('retry')}</Button>}
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

/** The shell's share-link effect with its dialog. */
export function ShareLinkEffects() {
  const { error, close, retry } = useShareLinkResolver();
  return <ShareLinkErrorDialog error={error} onClose={close} onRetry={retry} />;
}
