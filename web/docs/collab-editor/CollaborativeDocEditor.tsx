import { useQueryClient } from '@tanstack/react-query';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslations } from 'use-intl';
import * as Y from 'yjs';
import { docTitle } from '../../app/docs/paths';
import { getDocSource, type DocEntry, type DocumentSnapshot } from '../../app/docs/source';
import { workKeys } from '../../app/work/keys';
import { CONTENT_TEXT, type UpdateMetadata } from '../collab/codecs';
import { takeWarmDocSession, warmSessionKey, type WarmDocSession } from '../collab/durable';
import { documentOutboxStorage, type OutboxStorage } from '../collab/outbox-storage';
import { createCollabPair, destroyCollabPair, type CollabPair } from '../collab/provider';
import { useCheckpointReview, useCheckpointStatus, useLegacyReview, useServerRecoveryDraft } from '../collab/use-checkpoints';
import { useDocCollab, type RemoteCommit } from '../collab/use-doc-collab';
import { useDocumentOutbox } from '../collab/use-document-outbox';
import { useDurableDoc, useDurableSeed } from '../collab/use-durable';
import { editDocList, upsertDocEntry } from '../data/cache-edits';
import type { AutosaveStatus } from '../editor/autosave';
import { DocEditorFrame } from '../editor/DocEditorFrame';
import { useDocAttachments, useMediaLoader, useWikilinkCandidates } from '../editor/hooks';
import type { EditorApi } from '../editor/LivePreviewEditor';
import { CheckpointReviewDialog } from './CheckpointReviewDialog';
import { copyToClipboard } from './clipboard';
import { frameMessage, recoveryChoice, type FrameFacts } from './frame-state';
import { DurableGate } from './gate';
import { useEditingMember } from './member';
import { rememberMovedDoc } from './moved-docs';

// The editor of a cloud document shared with others: the shared text bound to the live-preview
// editor, every edit kept in the outbox until the cloud confirmed it, and a read-only draft to
// copy whenever edits cannot go where the document now is.

export const CHECKPOINT_IDLE_MS = 2_000;
/** How long the frame's copy of the text may trail the shared text while typing. */
const TEXT_READ_MS = 150;
/**
 * Following a move checks, 1 s, 2 s… (at most 5 s) apart, that the document list shows the new path
 * and that nothing is left to send; up to this many times (about a minute and a half).
 */
const FOLLOW_CHECKS = 20;
/** How long a move waits for edits already on their way to be confirmed, checked this often. */
const SETTLE_MS = 5_000;
const SETTLE_STEP_MS = 100;
const FOLLOW_RETRY_MS = 1_000;
const FOLLOW_RETRY_MAX_MS = 5_000;

export interface CollaborativeDocEditorProps {
  projectId: string;
  repositoryId: string;
  path: string;
  expectedDocId?: string | null;
  expectedIdentityId?: string | null;
  onClose(): void;
  onRelocated?(newPath: string): void;
  /** The current version of the document. */
  source: DocumentSnapshot;
  /** Where unsent edits are kept; the window's IndexedDB unless given. */
  storage?: OutboxStorage | null;
}

export function CollaborativeDocEditor(props: CollaborativeDocEditorProps) {
  const [collab, setCollab] = useState<CollabPair | null>(null);
  const { projectId, repositoryId, path, expectedIdentityId } = props;
  // The read-only view's session of this document, taken once.
  const [warm] = useState<WarmDocSession | null>(() =>
    expectedIdentityId ? null : takeWarmDocSession(warmSessionKey(projectId, repositoryId, path)));
  useEffect(() => {
    const pair = createCollabPair();
    setCollab(pair);
    // After the session below had its last word (its unmount flushes into the pair).
    return () => void setTimeout(() => destroyCollabPair(pair), 0);
  }, []);
  if (!collab) return <DocEditorFrame path={path} value="" status="saved" loading onChange={() => undefined} onClose={props.onClose} />;
  return <EditorSession {...props} collab={collab} warm={warm} storage={props.storage === undefined ? documentOutboxStorage() : props.storage} />;
}

interface SessionProps extends CollaborativeDocEditorProps {
  collab: CollabPair;
  warm: WarmDocSession | null;
  storage: OutboxStorage | null;
}

function EditorSession({ collab, warm, storage, projectId, repositoryId, path, expectedDocId, expectedIdentityId, onClose, onRelocated, source }: SessionProps) {
  const t = useTranslations('DocEditor');
  const queryClient = useQueryClient();
  const member = useEditingMember();
  const userId = member?.userId ?? null;
  const currentText = useCallback(() => collab.doc.getText(CONTENT_TEXT).toString(), [collab]);

  // What was accepted from the cloud, and where editing stands.
  const accepted = useRef<UpdateMetadata | null>(null);
  const halted = useRef(false);
  const skipCache = useRef(false);
  const [stopDraft, setStopDraft] = useState<string | null>(null);
  const [moved, setMoved] = useState<{ path: string; draft: string } | null>(null);
  const [deletedHere, setDeletedHere] = useState(false);
  const [checking, setChecking] = useState(false);
  const [copyFailed, setCopyFailed] = useState(false);
  const [closeFailed, setCloseFailed] = useState(false);
  const [text, setText] = useState('');

  const baseline = useMemo(() => (source.sha ? { markdown: source.markdown, blobSha: source.sha } : null), [source.markdown, source.sha]);
  const durable = useDurableDoc({ projectId, repositoryId, path, expectedDocId, expectedIdentityId, baseline, guarded: true, warm });
  const checkpoint = useCheckpointStatus(userId, durable.yjsDocId);
  const openFailed = durable.degraded && durable.yjsDocId === null;
  const hintedId = expectedDocId ?? warm?.docId ?? null;
  const serverDraft = useServerRecoveryDraft(userId, hintedId, openFailed, { projectId, repositoryId, path });
  const knownId = hintedId ?? serverDraft.docId;
  const detached = openFailed && knownId !== null;

  const outbox = useDocumentOutbox({
    doc: collab.doc,
    storage,
    userId,
    legacyUserId: member?.legacyUserId ?? null,
    projectId,
    repositoryId,
    docId: durable.yjsDocId ?? (detached ? knownId : null),
    getMetadata: () => accepted.current,
    expectedPath: path,
    recoveryOnly: detached,
    withoutStorage: { persist: durable.persistLocalUpdate, status: durable.status },
  });

  const latest = useRef({ outbox, durable, flush: () => {} });
  latest.current.outbox = outbox;
  latest.current.durable = durable;

  const markMoved = useCallback(
    (toPath: string) => {
      halted.current = true;
      skipCache.current = true;
      setMoved({ path: toPath, draft: currentText() });
    },
    [currentText],
  );

  const gate = useMemo(
    () =>
      new DurableGate({
        path,
        flush: () => latest.current.flush(),
        halted: () => halted.current,
        accepted: () => accepted.current,
        restoredEpoch: () => latest.current.outbox.restoredEpoch,
        canMoveAlong: async () => {
          // What was typed last may still be on its way (being sent, or confirmed and not yet dropped
          // from storage): the outbox gets a moment to settle before its edits count as unsent.
          for (let waited = 0; ; waited += SETTLE_STEP_MS) {
            const outbox = latest.current.outbox;
            if (outbox.status === 'saved' && (await outbox.canRelocate())) return true;
            if (outbox.status === 'offline' || outbox.status === 'error' || waited >= SETTLE_MS) return false;
            await new Promise((resolve) => setTimeout(resolve, SETTLE_STEP_MS));
          }
        },
        accept: (metadata, apply) => {
          apply?.();
          accepted.current = metadata;
          latest.current.durable.setSnapshotMetadata(metadata);
          if (!apply) void latest.current.outbox.retry();
        },
        moved: markMoved,
        stop: () => {
          halted.current = true;
          skipCache.current = true;
          setStopDraft(currentText());
        },
        checking: setChecking,
      }),
    [path, markMoved, currentText],
  );

  const onLocalUpdate = useCallback(() => {
    if (halted.current) {
      const now = currentText();
      setMoved((m) => (m ? { ...m, draft: now } : m));
      setStopDraft((d) => (d === null ? d : now));
      return;
    }
    // Each batch stores the whole state: any one entry can become a draft by itself.
    latest.current.outbox.enqueue(Y.encodeStateAsUpdate(collab.doc));
  }, [collab, currentText]);

  const onRemoteCommit = useCallback(
    (commit: RemoteCommit) => {
      if (commit.path !== path || typeof commit.markdown !== 'string' || typeof commit.sha !== 'string') return;
      queryClient.setQueryData<DocumentSnapshot | null>(workKeys.docSource(repositoryId, path), (old) =>
        old ? { ...old, markdown: commit.markdown, sha: commit.sha } : old);
    },
    [queryClient, repositoryId, path],
  );

  const live = useDocCollab({
    repositoryId,
    path,
    self: member ? { name: member.name, color: member.color } : null,
    editing: true,
    collab,
    authoritative: true,
    durableDocId: durable.yjsDocId,
    onDurableUpdate: (metadata, apply) => gate.receive(metadata, apply),
    onRemoteCommit,
    onLocalUpdate,
    // "Saved" never shows while an edit waits in the current burst.
    onLocalEdit: () => {
      if (!halted.current) latest.current.outbox.markPending();
    },
    onRelocated: ({ fromPath, toPath }) => {
      if (fromPath !== path || toPath === path) return;
      latest.current.flush();
      if (!halted.current) markMoved(toPath);
    },
    onDeleted: () => setDeletedHere(true),
  });
  latest.current.flush = live.flushLocalUpdates;

  const seed = useDurableSeed({
    collab: outbox.ready ? collab : null,
    yjsDocId: durable.yjsDocId,
    initialPersisted: durable.initialPersisted,
    fallbackMarkdown: source.markdown,
    seedKey: source.sha,
    persistSeed: (update) => latest.current.outbox.enqueue(update),
    allowFallback: false,
    onSnapshot: (metadata) => gate.receive(metadata, null),
    sync: live.sync,
  });
  const deleted = seed.deleted || deletedHere;

  // Who this member is, for the others' caret avatars. Every rejoin of the channels (the durable
  // id arriving among them) drops the local awareness state, so it is set again after each.
  const name = member?.name;
  const color = member?.color;
  const avatar = member?.avatarUrl;
  const joinedId = durable.yjsDocId;
  useEffect(() => {
    if (!name || !color) return;
    const state = collab.awareness.getLocalState();
    collab.awareness.setLocalState({ ...(state ?? {}), user: { name, color, ...(avatar ? { image: avatar } : {}) } });
  }, [collab, name, color, avatar, joinedId]);

  // The text as it stands, for the frame's dialogs and the page caches. Read once typing paused
  // for a moment: copying and rendering a large text on every keystroke would slow typing down.
  const textRef = useRef('');
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    const read = () => {
      timer = null;
      textRef.current = currentText();
      setText(textRef.current);
    };
    const later = () => {
      timer ??= setTimeout(read, TEXT_READ_MS);
    };
    read();
    collab.doc.on('update', later);
    return () => {
      collab.doc.off('update', later);
      if (timer) {
        clearTimeout(timer);
        textRef.current = currentText();
      }
    };
  }, [collab, currentText]);

  // A git checkpoint once typing paused.
  const idle = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (idle.current) clearTimeout(idle.current);
  }, []);
  const onChange = useCallback(() => {
    if (idle.current) clearTimeout(idle.current);
    idle.current = setTimeout(() => {
      idle.current = null;
      latest.current.durable.flushCheckpoint();
    }, CHECKPOINT_IDLE_MS);
  }, []);

  // Follow a move once nothing is left unsent.
  const movedTo = moved?.path ?? null;
  const yjsDocId = durable.yjsDocId;
  const onRelocatedRef = useRef(onRelocated);
  onRelocatedRef.current = onRelocated;
  useEffect(() => {
    if (movedTo === null || stopDraft !== null || outbox.status !== 'saved' || checking) return;
    let current = true;
    void (async () => {
      // A read of its own rather than the cached query's: a list read already under way may predate the
      // move. A list that does not show the new path yet, or an outbox still confirming its last update,
      // is checked again a little later.
      for (let attempt = 1; attempt <= FOLLOW_CHECKS; attempt += 1) {
        const list = await getDocSource()
          .listDocEntries(projectId)
          .catch(() => null as DocEntry[] | null);
        if (!current) return;
        if (list) queryClient.setQueryData(workKeys.docs(projectId), list);
        if (list?.some((entry) => entry.path === movedTo)) {
          const canMove = await latest.current.outbox.canRelocate();
          if (!current || !yjsDocId) return;
          if (canMove) {
            rememberMovedDoc(projectId, repositoryId, movedTo, yjsDocId);
            onRelocatedRef.current?.(movedTo);
            return;
          }
        }
        await new Promise((resolve) => setTimeout(resolve, Math.min(FOLLOW_RETRY_MS * attempt, FOLLOW_RETRY_MAX_MS)));
        if (!current) return;
      }
    })();
    return () => {
      current = false;
    };
  }, [movedTo, stopDraft, outbox.status, checking, queryClient, projectId, repositoryId, yjsDocId]);

  // Reviews settle every local change first; the shared text is what they compare.
  const reviewFlush = useCallback(async () => {
    latest.current.flush();
    await latest.current.outbox.retry();
    if (!(await latest.current.outbox.canRelocate())) throw new Error('Unsent document changes');
  }, []);
  const reviewOptions = { userId, docId: durable.yjsDocId, path, flush: reviewFlush, getLocalText: currentText };
  const review = useCheckpointReview(reviewOptions);
  const legacyReview = useLegacyReview(reviewOptions);

  const afterReview = useCallback(async () => {
    skipCache.current = true;
    await queryClient.invalidateQueries({ queryKey: workKeys.docs(projectId) });
    await queryClient.invalidateQueries({ queryKey: workKeys.docSource(repositoryId, path) });
    await latest.current.outbox.close().catch(() => undefined);
    onClose();
  }, [queryClient, projectId, repositoryId, path, onClose]);

  const close = useCallback(async () => {
    latest.current.flush();
    try {
      await latest.current.outbox.close();
    } catch {
      setCloseFailed(true);
      return;
    }
    setCloseFailed(false);
    onClose();
  }, [onClose]);

  // Unmounting leaves the text in the page's caches, unless it does not belong there.
  const cacheable = useRef(false);
  cacheable.current = seed.ready && !seed.failed && !deleted;
  const sourceSha = useRef(source.sha);
  sourceSha.current = source.sha;
  useEffect(
    () => () => {
      if (skipCache.current || !cacheable.current) return;
      const body = textRef.current;
      const now = new Date().toISOString();
      editDocList(queryClient, projectId, (list) => {
        const entry = list.find((e) => e.path === path);
        return upsertDocEntry(list, { ...(entry ?? { path, gitBlobSha: sourceSha.current }), path, title: docTitle(path, body), updatedIso: now });
      });
      queryClient.setQueryData(workKeys.docBody(projectId, path), body);
    },
    [queryClient, projectId, path],
  );

  const apiRef = useRef<EditorApi | null>(null);
  const { attach, attaching } = useDocAttachments(repositoryId, path, apiRef);
  const loadMedia = useMediaLoader(projectId, repositoryId, path);
  const candidates = useWikilinkCandidates(projectId, path);

  const copy = async (value: string, then?: () => Promise<void>) => {
    try {
      await copyToClipboard(value);
    } catch {
      setCopyFailed(true);
      return;
    }
    setCopyFailed(false);
    await then?.().catch(() => undefined);
  };

  const reviewDialog = review.review ? (
    <CheckpointReviewDialog
      review={review.review}
      busy={review.busy}
      error={review.error}
      onClose={review.close}
      onRefresh={() => void review.open()}
      onResolve={review.resolve}
      onDone={() => void afterReview()}
    />
  ) : legacyReview.review ? (
    <CheckpointReviewDialog
      mode="legacy"
      review={legacyReview.review}
      busy={legacyReview.busy}
      error={legacyReview.error}
      onClose={legacyReview.close}
      onRefresh={() => void legacyReview.open()}
      onResolve={legacyReview.resolve}
      onDone={() => void afterReview()}
    />
  ) : null;

  if (deleted) {
    const value = outbox.recoveryDraft ?? currentText();
    return (
      <DocEditorFrame
        path={path}
        value={value}
        status="error"
        peers={live.peers}
        errorMessage={closeFailed ? t('durabilityError') : copyFailed ? t('copyDraftFailed') : t('deletedNotice')}
        recoveryValue={value}
        recoveryCopyOnly
        onRecoverDraft={() => void copy(value)}
        onChange={() => undefined}
        onClose={() => void close()}
      />
    );
  }

  // Stored drafts that none decodes fail the opening like any other error; only a detached editor's
  // finished check of an empty outbox is not a failure.
  const outboxFailed = outbox.status === 'error' && outbox.recoveryDraft === null && !(detached && outbox.recoveryChecked);
  const loadFailed = seed.failed || openFailed || outboxFailed;
  const facts: FrameFacts = {
    reviewFailed: (review.error && !review.review) || (legacyReview.error && !legacyReview.review),
    copyFailed,
    closeFailed,
    detached,
    outboxDraft: outbox.recoveryDraft,
    snapshotDraft: stopDraft,
    movedDraft: moved?.draft ?? null,
    serverDraft: openFailed ? serverDraft.draft : null,
    moved: moved !== null,
    loadFailed,
    durableError: durable.status === 'error',
  };
  const messageKey = frameMessage(facts);
  const message = messageKey ? t(messageKey) : null;
  const recovery = recoveryChoice(facts);

  const status: AutosaveStatus =
    checkpoint.attention || loadFailed || outbox.status === 'offline' || outbox.status === 'error'
      ? 'error'
      : outbox.status === 'pending'
        ? 'pending'
        : durable.status;
  const loading = !member || !outbox.ready || !seed.ready || loadFailed || checking;

  let onRecoverDraft: (() => void) | undefined;
  if (recovery?.kind === 'outbox') {
    const draft = recovery.value;
    onRecoverDraft = () => void copy(draft, detached ? undefined : () => latest.current.outbox.discardRecovery());
  } else if (recovery?.kind === 'server') {
    const draft = recovery.value;
    onRecoverDraft = () => void copy(draft);
  }

  const retryLoad = () => {
    if (seed.failed) {
      seed.retry();
      return;
    }
    serverDraft.retry();
    void latest.current.durable.retryPending();
    void latest.current.outbox.retry();
  };

  const warning = checkpoint.attention ? t('checkpointAttention') : checkpoint.legacy ? t('legacyAttention') : null;
  return (
    <>
      <DocEditorFrame
        path={path}
        value={text}
        status={status}
        peers={live.peers}
        collab={collab}
        loading={loading}
        loadError={loadFailed ? '' : null}
        onRetryLoad={retryLoad}
        attaching={attaching}
        errorMessage={message}
        checkpointWarning={warning}
        onCopyCheckpointDraft={checkpoint.attention ? () => void copy(currentText()) : undefined}
        onRetryCheckpoint={
          checkpoint.attention
            ? () => {
                latest.current.durable.flushCheckpoint();
                checkpoint.refresh();
              }
            : undefined
        }
        onReviewCheckpoint={checkpoint.attention ? () => void review.open() : checkpoint.legacy ? () => void legacyReview.open() : undefined}
        recoveryValue={recovery?.value ?? null}
        onRecoverDraft={onRecoverDraft}
        recoveryCopyOnly={recovery?.copyOnly ?? false}
        editorApiRef={apiRef}
        wikilinkCandidates={candidates}
        onChange={onChange}
        onRetrySave={!checkpoint.attention && !loadFailed && durable.yjsDocId ? () => void latest.current.outbox.retry() : undefined}
        onClose={() => void close()}
        onAttachFile={(file) => void attach(file)}
        loadMedia={loadMedia}
      />
      {reviewDialog}
    </>
  );
}
