import { useCallback, useMemo, useState } from 'react';
import * as Y from 'yjs';
import type { OutboxStorage } from '../collab/outbox-storage';
import { useRecoveryCandidates, useServerRecoveryDraft } from '../collab/use-checkpoints';
import { useDocumentOutbox } from '../collab/use-document-outbox';

export interface DetachedRecoveryOptions {
  userId: string | null | undefined;
  legacyUserId: string | null | undefined;
  projectId: string;
  repositoryId: string;
  path: string;
  enabled: boolean;
  expectedDocId: string | null | undefined;
  storage: OutboxStorage | null | undefined;
}

/**
 * The drafts of a document session that cannot be opened: what this window still holds unsent
 * for it, else what the cloud kept. Without an expected session the deleted sessions of the path
 * are offered to choose from.
 */
export function useDetachedRecovery({ userId, legacyUserId, projectId, repositoryId, path, enabled, expectedDocId, storage }: DetachedRecoveryOptions) {
  const [attempt, setAttempt] = useState(0);
  const [selected, setSelected] = useState<string | null>(null);
  const list = useRecoveryCandidates({ userId, projectId, repositoryId, path, enabled: enabled && !expectedDocId });
  const selectedId = selected !== null && list.candidates.some((c) => c.id === selected) ? selected : null;
  const recoverId = expectedDocId ?? selectedId;
  const server = useServerRecoveryDraft(userId, recoverId, enabled, { projectId, repositoryId, path });
  // A private document: recovered entries are only read, never merged into an editor.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const doc = useMemo(() => new Y.Doc(), [attempt]);
  const outbox = useDocumentOutbox({
    doc,
    storage,
    userId: enabled ? userId : null,
    legacyUserId,
    projectId,
    repositoryId,
    docId: recoverId ?? server.docId,
    expectedPath: path,
    recoveryOnly: true,
  });
  const draft = outbox.recoveryDraft ?? (outbox.recoveryChecked || !storage ? server.draft : null);
  const retryList = list.retry;
  const retryServer = server.retry;
  const retry = useCallback(() => {
    retryList();
    retryServer();
    setAttempt((n) => n + 1);
  }, [retryList, retryServer]);
  return {
    draft,
    retry,
    candidates: list.candidates,
    hasMore: list.hasMore,
    candidatesFailed: list.failed,
    loadMore: list.loadMore,
    selectCandidate: setSelected,
    selectedId,
  };
}
