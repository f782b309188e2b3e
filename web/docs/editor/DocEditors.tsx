import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslations } from 'use-intl';
import { authStore } from '../../app/auth/auth-store';
import { docTitle, newDocPath } from '../../app/docs/paths';
import { useMarkdownDocs } from '../../app/docs/queries';
import { docSourceKindForRepo, getDocSource, type DocumentSnapshot } from '../../app/docs/source';
import { useWriteDocument } from '../data/mutations';
import { CollaborativeDocLoader } from '../collab-editor/CollaborativeDocLoader';
import { useDocBody, useDocSourceQuery } from '../data/queries';
import { useAutosave, type AutosaveWriteRequest, type AutosaveWriteResult } from './autosave';
import { DocEditorFrame } from './DocEditorFrame';
import { useDocAttachments, useMediaLoader, useWikilinkCandidates } from './hooks';
import type { EditorApi } from './LivePreviewEditor';
import { threeWayMerge } from './merge';

// The editors of Markdown documents around the frame: an existing document
// saved through the document source, and a new one whose path follows from
// its first line.

interface BodyProps {
  projectId: string;
  repositoryId: string;
  initialValue: string;
  initialSha?: string;
  /** The path of an existing document; a new one resolves its path from its text. */
  fixedPath?: string;
  folder?: string;
  write(request: AutosaveWriteRequest): Promise<AutosaveWriteResult>;
  onFirstSave?(path: string): void;
  onClose(): void;
  autoFocus?: boolean;
}

/** The editor of one Markdown text: autosave, conflict merge, attachments and closing. */
function MarkdownEditorBody({ projectId, repositoryId, initialValue, initialSha, fixedPath, folder = '', write, onFirstSave, onClose, autoFocus }: BodyProps) {
  const t = useTranslations('DocEditor');
  const docs = useMarkdownDocs(projectId);
  const docPaths = useMemo(() => docs.map((d) => d.path), [docs]);
  const docPathsRef = useRef(docPaths);
  docPathsRef.current = docPaths;
  const resolvePath = useCallback((text: string) => fixedPath ?? newDocPath(text, docPathsRef.current, folder), [fixedPath, folder]);
  const [editorKey, setEditorKey] = useState(0);
  const [latestSha, setLatestSha] = useState<string | null>(null);
  const [recovery, setRecovery] = useState<string | null>(null);
  const [closing, setClosing] = useState(false);
  const save = useAutosave({
    initialValue,
    initialSha,
    resolvePath,
    write,
    onFirstSave,
    onMergedValue: () => setEditorKey((k) => k + 1),
  });
  const path = save.savedPath ?? resolvePath(save.value);
  const apiRef = useRef<EditorApi | null>(null);
  const { attach, attaching } = useDocAttachments(repositoryId, path, apiRef);
  const loadMedia = useMediaLoader(projectId, repositoryId, path);
  const candidates = useWikilinkCandidates(projectId, path);

  // A stale version: load the latest, show the merge of both edits, and let "Save" write it against the latest version.
  const conflict = save.status === 'conflict';
  const machine = save.machine;
  useEffect(() => {
    if (!conflict) {
      setLatestSha(null);
      return;
    }
    let cancelled = false;
    const target = machine.snapshot.savedPath ?? resolvePath(machine.snapshot.value);
    void getDocSource()
      .fetchDocumentSource(repositoryId, target)
      .then(
        (latest) => {
          if (cancelled || !latest) return;
          const { lastSavedValue, value } = machine.snapshot;
          machine.onChange(threeWayMerge(lastSavedValue, value, latest.markdown));
          setLatestSha(latest.sha);
          setEditorKey((k) => k + 1);
        },
        () => undefined,
      );
    return () => {
      cancelled = true;
    };
  }, [conflict, machine, repositoryId, resolvePath]);

  const close = async () => {
    if (recovery !== null) {
      onClose();
      return;
    }
    setClosing(true);
    await machine.flushAndSettle();
    setClosing(false);
    const { value, lastSavedValue, status } = machine.snapshot;
    if (value !== lastSavedValue && !(status === 'empty' && value.trim() === '')) {
      setRecovery(value);
      return;
    }
    onClose();
  };

  const errorMessage =
    save.status === 'conflict' ? t('conflict') : save.status === 'error' && save.errorMessage ? t('saveFailed', { message: save.errorMessage }) : null;
  return (
    <DocEditorFrame
      path={path}
      value={save.value}
      status={closing && save.status === 'saved' ? 'pending' : save.status}
      attaching={attaching}
      errorMessage={errorMessage}
      recoveryValue={recovery}
      recoveryCopyOnly
      onRecoverDraft={recovery !== null ? () => void navigator.clipboard?.writeText(recovery) : undefined}
      autoFocus={autoFocus}
      editorApiRef={apiRef}
      editorKey={editorKey}
      wikilinkCandidates={candidates}
      onChange={save.onChange}
      onRetrySave={() => save.retry(conflict ? (latestSha ?? undefined) : undefined)}
      onClose={() => void close()}
      onAttachFile={(file) => void attach(file)}
      loadMedia={loadMedia}
    />
  );
}

export interface LocalDocEditorProps {
  projectId: string;
  repositoryId: string;
  path: string;
  onClose(): void;
}

/** An existing document, edited as plain text and saved a second after the last keystroke. */
export function LocalDocEditor({ projectId, repositoryId, path, onClose }: LocalDocEditorProps) {
  const docs = useMarkdownDocs(projectId);
  const entry = docs.find((d) => d.path === path);
  const body = useDocBody(projectId, path);
  const placeholder = useMemo<DocumentSnapshot | undefined>(
    () => (entry && typeof body === 'string' ? { repositoryId, path, title: entry.title, markdown: body, sha: '' } : undefined),
    [entry, body, repositoryId, path],
  );
  const query = useDocSourceQuery(repositoryId, path, true, placeholder);
  const mutateAsync = useWriteDocument(projectId).mutateAsync;
  const write = useCallback((request: AutosaveWriteRequest) => mutateAsync({ repositoryId, ...request }), [mutateAsync, repositoryId]);
  const snapshot = query.isPlaceholderData ? undefined : query.data;
  if (!snapshot) {
    // Still loading, failed, or answered without a version: no editor whose edits would go nowhere.
    const ended = !query.isFetching && !query.isPlaceholderData && query.isFetched;
    const loadError = query.error ? query.error.message : ended ? '' : null;
    return (
      <DocEditorFrame
        path={path}
        value={placeholder?.markdown ?? ''}
        status="saved"
        loading={loadError === null}
        loadError={loadError}
        onRetryLoad={() => void query.refetch()}
        onChange={() => undefined}
        onClose={onClose}
      />
    );
  }
  return (
    <MarkdownEditorBody
      key={path}
      projectId={projectId}
      repositoryId={repositoryId}
      initialValue={snapshot.markdown}
      initialSha={snapshot.sha}
      fixedPath={path}
      write={write}
      onClose={onClose}
    />
  );
}

export interface DocCreateEditorProps {
  projectId: string;
  repositoryId: string;
  folder?: string;
  initialContent?: string;
  onCreated?(path: string): void;
  onClose(): void;
}

/** A new document: nothing is written until it holds text; its path follows from its first line. */
export function DocCreateEditor({ projectId, repositoryId, folder = '', initialContent = '', onCreated, onClose }: DocCreateEditorProps) {
  const [expectedUserId] = useState(() => authStore.getState().user?.id ?? '');
  const identity = useRef<string | undefined>(undefined);
  const writeDocument = useWriteDocument(projectId);
  const mutateAsync = writeDocument.mutateAsync;
  const write = useCallback(
    async (request: AutosaveWriteRequest) => {
      const result = await mutateAsync({
        repositoryId,
        ...request,
        ...(identity.current ? { identityId: identity.current } : {}),
        ...(expectedUserId ? { expectedUserId } : {}),
      });
      if (result.identityId) identity.current = result.identityId;
      return result;
    },
    [mutateAsync, repositoryId, expectedUserId],
  );
  return (
    <MarkdownEditorBody
      projectId={projectId}
      repositoryId={repositoryId}
      initialValue={initialContent}
      folder={folder}
      write={write}
      onFirstSave={onCreated}
      onClose={onClose}
      autoFocus
    />
  );
}

export interface DocEditorSwitchProps {
  projectId: string;
  repositoryId: string;
  path: string;
  expectedIdentityId?: string;
  onClose(): void;
  onRelocated?(newPath: string): void;
}

/** The editor of cloud documents and of documents opened by identity: the shared one. */
export const CloudDocEditor = (props: DocEditorSwitchProps) => <CollaborativeDocLoader {...props} />;

/** Picks the editor of a document: plain for local vaults, the cloud's editor otherwise. */
export function DocEditorSwitch(props: DocEditorSwitchProps) {
  if (!props.expectedIdentityId && docSourceKindForRepo(props.repositoryId) === 'local') {
    return <LocalDocEditor projectId={props.projectId} repositoryId={props.repositoryId} path={props.path} onClose={props.onClose} />;
  }
  return <CloudDocEditor {...props} />;
}

export { docTitle };
