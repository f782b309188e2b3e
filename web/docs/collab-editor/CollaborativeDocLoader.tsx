import { useMemo, useState } from 'react';
import { useTranslations } from 'use-intl';
import { useMarkdownDocs } from '../../app/docs/queries';
import type { DocumentSnapshot } from '../../app/docs/source';
import { documentOutboxStorage, type OutboxStorage } from '../collab/outbox-storage';
import { useDocBody, useDocSourceQuery } from '../data/queries';
import { DocEditorFrame } from '../editor/DocEditorFrame';
import { copyToClipboard } from './clipboard';
import { CollaborativeDocEditor } from './CollaborativeDocEditor';
import { useEditingMember } from './member';
import { forgetMovedDoc, movedDocFor } from './moved-docs';
import { RecoveryCandidateList } from './RecoveryCandidateList';
import { useDetachedRecovery } from './use-detached-recovery';

export interface CollaborativeDocLoaderProps {
  projectId: string;
  repositoryId: string;
  path: string;
  expectedDocId?: string | null;
  expectedIdentityId?: string | null;
  onClose(): void;
  onRelocated?(newPath: string): void;
  /** Where unsent edits are kept; the window's IndexedDB unless given. */
  storage?: OutboxStorage | null;
}

interface RecoveryFrameProps {
  projectId: string;
  repositoryId: string;
  path: string;
  expectedDocId: string | null;
  enabled: boolean;
  /** The message without a draft. */
  fallbackMessage: string | null;
  onRetry?(): void;
  onClose(): void;
  storage: OutboxStorage | null;
}

/** The frame of a document without a version to edit: the drafts left of its sessions, copy-only. */
function RecoveryFrame({ projectId, repositoryId, path, expectedDocId, enabled, fallbackMessage, onRetry, onClose, storage }: RecoveryFrameProps) {
  const t = useTranslations('DocEditor');
  const member = useEditingMember();
  const [copyFailed, setCopyFailed] = useState(false);
  const recovery = useDetachedRecovery({
    userId: member?.userId,
    legacyUserId: member?.legacyUserId,
    projectId,
    repositoryId,
    path,
    enabled: enabled && member !== null,
    expectedDocId,
    storage,
  });
  const draft = recovery.draft;
  const message = copyFailed ? t('copyDraftFailed') : draft !== null ? t('detachedRecoveryNotice') : fallbackMessage;
  return (
    <div className="flex h-full min-h-0 flex-col">
      <RecoveryCandidateList
        candidates={recovery.candidates}
        hasMore={recovery.hasMore}
        failed={recovery.candidatesFailed}
        selectedId={recovery.selectedId}
        onSelect={recovery.selectCandidate}
        onMore={recovery.loadMore}
      />
      <div className="min-h-0 flex-1">
        <DocEditorFrame
          path={path}
          value={draft ?? ''}
          status="saved"
          loading
          loadError={enabled ? '' : null}
          errorMessage={message}
          onRetryLoad={() => {
            recovery.retry();
            onRetry?.();
          }}
          recoveryValue={draft}
          recoveryCopyOnly
          onRecoverDraft={
            draft !== null
              ? () =>
                  void copyToClipboard(draft).then(
                    () => setCopyFailed(false),
                    () => setCopyFailed(true),
                  )
              : undefined
          }
          onChange={() => undefined}
          onClose={onClose}
        />
      </div>
    </div>
  );
}

/**
 * Loads the current version of a cloud document and opens the shared editor on it; without a
 * version, offers what is left of its sessions for copying.
 */
export function CollaborativeDocLoader({ projectId, repositoryId, path, expectedDocId, expectedIdentityId, onClose, onRelocated, storage }: CollaborativeDocLoaderProps) {
  // Fixed at mount: where an editor followed this document before.
  const [expected] = useState<string | null>(() => expectedDocId ?? (expectedIdentityId ? null : movedDocFor(projectId, repositoryId, path)));
  const docs = useMarkdownDocs(projectId);
  const entry = docs.find((d) => d.path === path);
  const body = useDocBody(projectId, path);
  const placeholder = useMemo<DocumentSnapshot | undefined>(
    () => (entry && typeof body === 'string' ? { repositoryId, path, title: entry.title, markdown: body, sha: entry.gitBlobSha } : undefined),
    [entry, body, repositoryId, path],
  );
  const query = useDocSourceQuery(repositoryId, path, true, placeholder);
  const store = storage === undefined ? documentOutboxStorage() : storage;
  const source = query.isPlaceholderData ? undefined : query.data;
  if (source) {
    return (
      <CollaborativeDocEditor
        projectId={projectId}
        repositoryId={repositoryId}
        path={path}
        expectedDocId={expected}
        expectedIdentityId={expectedIdentityId}
        source={source}
        storage={store}
        onRelocated={onRelocated}
        onClose={() => {
          forgetMovedDoc(projectId, repositoryId, path, expected);
          onClose();
        }}
      />
    );
  }
  const ended = !query.isFetching && !query.isPlaceholderData && (query.isFetched || query.isError);
  return (
    <RecoveryFrame
      projectId={projectId}
      repositoryId={repositoryId}
      path={path}
      expectedDocId={expected}
      enabled={ended}
      fallbackMessage={query.error ? query.error.message : null}
      onRetry={() => void query.refetch()}
      onClose={onClose}
      storage={store}
    />
  );
}

export interface MissingDocEditorProps {
  projectId: string;
  repositoryId: string;
  path: string;
  notFoundMessage: string;
  onClose(): void;
  storage?: OutboxStorage | null;
}

/** The editor place of a document address that has no document: drafts of its sessions, if any. */
export function MissingDocEditor({ projectId, repositoryId, path, notFoundMessage, onClose, storage }: MissingDocEditorProps) {
  return (
    <RecoveryFrame
      projectId={projectId}
      repositoryId={repositoryId}
      path={path}
      expectedDocId={null}
      enabled
      fallbackMessage={notFoundMessage}
      onClose={onClose}
      storage={storage === undefined ? documentOutboxStorage() : storage}
    />
  );
}
