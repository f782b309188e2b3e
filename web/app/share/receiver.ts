// The main window's receipt of desktop share links: the links the program was
// started with and every one handed over later become the pending target.
import { useEffect } from 'react';
import { authStore, useAuth } from '../auth/auth-store';
import { DEEP_LINK_CURRENT_COMMAND, DEEP_LINK_NEW_URL_EVENT } from '../auth/deep-links';
import { errorMessage, invokeCommand, isDesktop, listenEvent } from '../desktop/bridge';
import { logger } from '../log/logger';
import { metricKind, parseDesktopLink } from './links';
import { trackShareEvent } from './metrics';
import { isRecentDuplicate, pendingShareStore, type PendingShareStore } from './pending-share';

/** Drops a pending target bound to an account other than the signed-in one (or bound while nobody is). */
export function dropForeignPending(accountId: string | null, store: PendingShareStore = pendingShareStore): void {
  const pending = store.getState().pending;
  if (pending && pending.accountId !== null && pending.accountId !== accountId) store.getState().complete(pending.id);
}

/** Receives the share links of one batch, in order; true when one became the pending target. */
export function receiveShareLinks(
  urls: readonly unknown[],
  accountId: string | null,
  now: number,
  store: PendingShareStore = pendingShareStore,
  track: typeof trackShareEvent = trackShareEvent,
): boolean {
  let received = false;
  for (const url of urls) {
    if (typeof url !== 'string') continue;
    const target = parseDesktopLink(url);
    if (!target) continue;
    if (isRecentDuplicate(store.getState().pending, target, accountId, now)) continue;
    const kind = metricKind(target);
    track('link_received', kind);
    if (accountId === null) track('login_required', kind);
    if (store.getState().receive(target, accountId, now)) received = true;
  }
  return received;
}

const signedInId = () => authStore.getState().user?.id ?? null;

/** Main window, inside the auth provider: turns received share links into the pending target. */
export function useShareLinkReceiver(): void {
  const { user, isInitialized } = useAuth();
  const userId = user?.id ?? null;

  useEffect(() => {
    if (isInitialized) dropForeignPending(userId);
  }, [isInitialized, userId]);

  useEffect(() => {
    if (!isDesktop()) return;
    let disposed = false;
    let deliveredNew = false;
    let unlisten: (() => void) | null = null;
    pendingShareStore.getState().restore();
    if (authStore.getState().isInitialized) dropForeignPending(signedInId());

    listenEvent<string[]>(DEEP_LINK_NEW_URL_EVENT, (urls) => {
      if (disposed || !Array.isArray(urls)) return;
      if (receiveShareLinks(urls, signedInId(), Date.now())) deliveredNew = true;
    }).then(
      (stop) => {
        if (disposed) stop();
        else unlisten = stop;
      },
      (error: unknown) => logger.warn('share links: the deep-link listener failed', { error: errorMessage(error) }),
    );
    invokeCommand<string[] | null>(DEEP_LINK_CURRENT_COMMAND).then(
      (urls) => {
        // A link handed over meanwhile is newer than those the program started with.
        if (!disposed && !deliveredNew && Array.isArray(urls)) receiveShareLinks(urls, signedInId(), Date.now());
      },
      (error: unknown) => logger.warn('share links: the start-up links could not be read', { error: errorMessage(error) }),
    );
    return () => {
      disposed = true;
      unlisten?.();
      unlisten = null;
    };
  }, []);
}
