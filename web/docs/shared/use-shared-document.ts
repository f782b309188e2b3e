import { useCallback, useEffect, useRef, useState } from 'react';
import { getSupabaseClient } from '../../app/cloud/client';
import { fetchDocumentByIdentity, type ShareReadResult, type SharedDocument } from '../../app/cloud/shared-documents';
import { useSessionUser } from '../../app/work/session';
import { answerShown, sameRead, type SharedReadKey } from './shared-read';

export interface SharedDocumentRead {
  /** The signed-in account, or null when signed out. */
  accountId: string | null;
  /** The latest answer for this account and identity; null while none has come. */
  answer: ShareReadResult<SharedDocument> | null;
  /** Starts a new attempt: the document is read again. */
  again(): void;
}

/**
 * The saved version of a shared document, read by its identity for the signed-in account. Each
 * read is one attempt; an answer that arrives after a newer attempt has started, or after the
 * account or identity changed, is dropped. Focusing the window and the page becoming visible again
 * start a new attempt, so a version saved meanwhile shows without a reload.
 */
export function useSharedDocument(identityId: string): SharedDocumentRead {
  const user = useSessionUser();
  const accountId = user?.id ?? null;
  const [attempt, setAttempt] = useState(0);
  const [latest, setLatest] = useState<{ key: SharedReadKey; result: ShareReadResult<SharedDocument> } | null>(null);
  const waiting = useRef<SharedReadKey | null>(null);
  const again = useCallback(() => setAttempt((n) => n + 1), []);

  useEffect(() => {
    if (accountId === null) {
      waiting.current = null;
      return;
    }
    const key: SharedReadKey = { accountId, identityId, attempt };
    waiting.current = key;
    void fetchDocumentByIdentity(getSupabaseClient(), identityId)
      .catch((): ShareReadResult<SharedDocument> => ({ kind: 'temporarily_unavailable' }))
      .then((result) => {
        if (sameRead(waiting.current, key)) setLatest({ key, result });
      });
    return () => {
      if (sameRead(waiting.current, key)) waiting.current = null;
    };
  }, [accountId, identityId, attempt]);

  useEffect(() => {
    if (accountId === null) return;
    const onFocus = () => again();
    const onVisibility = () => {
      if (document.visibilityState === 'visible') again();
    };
    window.addEventListener('focus', onFocus);
    document.addEventListener('visibilitychange', onVisibility);
    return () => {
      window.removeEventListener('focus', onFocus);
      document.removeEventListener('visibilitychange', onVisibility);
    };
  }, [accountId, again]);

  const answer = latest && answerShown(latest.key, accountId, identityId) ? latest.result : null;
  return { accountId, answer, again };
}
