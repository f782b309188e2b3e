import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslations } from 'use-intl';
import { authStore } from '../../app/auth/auth-store';
import { newSheetPath } from '../../app/docs/paths';
import { useDocs, useDocsLoading } from '../../app/docs/queries';
import { logger } from '../../app/log/logger';
import { delimiterForPath, emptyGrid, parseDelimited, prepareSheet, type Grid } from '../../app/sheets';
import { useDocBlobBytes, useDocIdentity } from '../data/queries';
import { decodeInSlices, firstScreenRows } from './large-sheet';
import { SheetFrame } from './SheetFrame';
import { useSheetDocument } from './useSheetDocument';

// The editors of sheet files: an existing CSV or TSV file, and a new one
// written at its first change.

export interface DocSheetEditorProps {
  projectId: string;
  repositoryId: string;
  path: string;
  onClose(): void;
}

interface Snapshot {
  path: string;
  bytes: ArrayBuffer;
  sha: string;
  identityId?: string;
  userId?: string;
}

const signedInUserId = () => authStore.getState().user?.id || undefined;

function Loading() {
  const common = useTranslations('common');
  return (
    <div role="status" aria-label={common('loading')} className="p-4 text-sm">
      <span className="inline-block h-4 w-4 animate-spin rounded-full border-2 border-current border-t-transparent" />
    </div>
  );
}

/** Loads a sheet once per path and edits it. */
export function DocSheetEditor({ projectId, repositoryId, path, onClose }: DocSheetEditorProps) {
  const t = useTranslations('DocSheet');
  const identity = useDocIdentity(projectId, path);
  const ref = useMemo(() => ({ repositoryId, projectId, path, sha: identity.sha ?? '' }), [repositoryId, projectId, path, identity.sha]);
  const blob = useDocBlobBytes(identity.isLoading ? null : ref);
  const [snapshot, setSnapshot] = useState<Snapshot | null>(null);

  const current = snapshot?.path === path ? snapshot : null;
  const bytes = blob.data?.bytes;
  // A local vault's files have no blob id (""): the bytes read by path are the version to edit.
  const sha = identity.sha || blob.data?.sha;
  useEffect(() => {
    if (current || !bytes || sha === undefined) return;
    setSnapshot({ path, bytes, sha, identityId: identity.identityId, userId: signedInUserId() });
  }, [current, bytes, sha, path, identity.identityId]);

  const logged = useRef<string | null>(null);
  useEffect(() => {
    if (!blob.error || logged.current === path) return;
    logged.current = path;
    logger.error('[features/doc-sheet] sheet load failed:', { path, error: blob.error.message });
  }, [blob.error, path]);

  if (current) {
    return <SheetBody key={current.path} projectId={projectId} repositoryId={repositoryId} snapshot={current} onClose={onClose} />;
  }
  if (identity.isLoading || blob.isLoading || (bytes && sha !== undefined)) {
    return <Loading />;
  }
  return <p className="p-4 text-sm">{t('loadFailed')}</p>;
}

/** Files up to this size are read at once; larger ones in slices, with the page answering between them. */
const READ_AT_ONCE_BYTES = 128 * 1024;

const nextTurn = () => new Promise<void>((resolve) => setTimeout(resolve, 0));
/** After the next frame is painted: a task queued from the frame's own callback runs once it is drawn. */
const afterPaint = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

/** Thrown into a reading that is no longer wanted, to end it. */
class ReadingDropped extends Error {}

function SheetBody({ projectId, repositoryId, snapshot, onClose }: { projectId: string; repositoryId: string; snapshot: Snapshot; onClose(): void }) {
  const [prepared, setPrepared] = useState<{ rows: Grid; text?: string } | null>(() =>
    snapshot.bytes.byteLength <= READ_AT_ONCE_BYTES
      ? { rows: parseDelimited(new TextDecoder('utf-8').decode(snapshot.bytes), delimiterForPath(snapshot.path)) }
      : null,
  );
  // A large file shows its first rows, read-only, while the whole of it is read.
  const [firstRows] = useState(() => (prepared ? null : firstScreenRows(new Uint8Array(snapshot.bytes), delimiterForPath(snapshot.path))));
  useEffect(() => {
    if (prepared) return;
    let live = true;
    // Each step waits for its turn, and one that finds the sheet closed ends the reading.
    const turn = (wait: () => Promise<void>) => () => wait().then(() => {
      if (!live) throw new ReadingDropped();
    });
    void (async () => {
      // The first rows are drawn before the page starts on the rest.
      await turn(afterPaint)();
      const text = await decodeInSlices(new Uint8Array(snapshot.bytes), turn(nextTurn));
      const sheet = await prepareSheet(text, delimiterForPath(snapshot.path), turn(nextTurn));
      if (live) setPrepared(sheet);
    })().catch((error: unknown) => {
      if (!(error instanceof ReadingDropped)) throw error;
    });
    return () => {
      live = false;
    };
  }, [prepared, snapshot]);
  if (!prepared) {
    return firstRows ? <SheetFrame path={snapshot.path} rows={firstRows} status="empty" errorMessage={null} conflict={null} onClose={onClose} /> : <Loading />;
  }
  return <PreparedSheetBody projectId={projectId} repositoryId={repositoryId} snapshot={snapshot} rows={prepared.rows} text={prepared.text} onClose={onClose} />;
}

function PreparedSheetBody({
  projectId,
  repositoryId,
  snapshot,
  rows,
  text,
  onClose,
}: {
  projectId: string;
  repositoryId: string;
  snapshot: Snapshot;
  rows: Grid;
  text?: string;
  onClose(): void;
}) {
  const sheet = useSheetDocument({
    projectId,
    repositoryId,
    path: snapshot.path,
    initialRows: rows,
    initialText: text,
    initialSha: snapshot.sha,
    initialIdentityId: snapshot.identityId,
    expectedUserId: snapshot.userId,
  });
  return (
    <SheetFrame
      path={snapshot.path}
      rows={sheet.rows}
      status={sheet.status}
      errorMessage={sheet.errorMessage}
      conflict={sheet.conflict}
      onResolveConflict={sheet.resolveConflict}
      onRowsChange={sheet.setRows}
      onClose={onClose}
    />
  );
}

export interface NewSheetEditorProps {
  projectId: string;
  repositoryId: string;
  folder?: string;
  onCreated?(path: string): void;
  onClose(): void;
}

/** A new 3 × 3 sheet named "Untitled", written at the first change away from empty. */
export function NewSheetEditor({ projectId, repositoryId, folder = '', onCreated, onClose }: NewSheetEditorProps) {
  const docs = useDocs(projectId);
  const loading = useDocsLoading(projectId);
  const docsRef = useRef(docs);
  docsRef.current = docs;
  const [userId] = useState(signedInUserId);
  // Named once the list is known, so the new file does not take an existing name.
  const path = useMemo(() => (loading ? null : newSheetPath(docsRef.current.map((entry) => entry.path), folder)), [folder, loading]);
  if (path === null) {
    return <Loading />;
  }
  return <NewSheetBody key={path} projectId={projectId} repositoryId={repositoryId} path={path} userId={userId} onCreated={onCreated} onClose={onClose} />;
}

function NewSheetBody({ projectId, repositoryId, path, userId, onCreated, onClose }: { projectId: string; repositoryId: string; path: string; userId?: string; onCreated?(path: string): void; onClose(): void }) {
  const [initialRows] = useState(() => emptyGrid());
  const sheet = useSheetDocument({ projectId, repositoryId, path, initialRows, expectedUserId: userId, onFirstSave: onCreated });
  return (
    <SheetFrame
      path={path}
      rows={sheet.rows}
      status={sheet.status}
      errorMessage={sheet.errorMessage}
      conflict={sheet.conflict}
      onRowsChange={sheet.setRows}
      onClose={onClose}
    />
  );
}
