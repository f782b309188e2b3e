import { useEffect, useMemo, useRef, useState } from 'react';
import { CONTENT_TEXT, type UpdateMetadata } from '../collab/codecs';
import { registerWarmDocSession, warmSessionKey } from '../collab/durable';
import { createCollabPair, destroyCollabPair, type CollabPair } from '../collab/provider';
import { useDocCollab, useRemoteCarets, type Peer, type RemoteCaret } from '../collab/use-doc-collab';
import { useDurableDoc, useDurableSeed } from '../collab/use-durable';

export interface LiveDocViewOptions {
  projectId: string;
  repositoryId: string;
  path: string;
  /** The member as others see them: name and colour. */
  self: { name: string; color: string } | null;
  /** The text from the document source, shown until the live text is ready. */
  fallbackMarkdown: string;
  /** The fallback's blob id. */
  seedKey: string;
}

export interface LiveDocView {
  text: string;
  live: boolean;
  carets: RemoteCaret[];
  /** The other members on the document's live channel. */
  peers: Peer[];
}

const NO_CARETS: RemoteCaret[] = [];

/** The shared document's text, read again on every change. */
export function useSharedText(collab: CollabPair | null): string | null {
  const [text, setText] = useState<string | null>(null);
  useEffect(() => {
    if (!collab) {
      setText(null);
      return;
    }
    const shared = collab.doc.getText(CONTENT_TEXT);
    const read = () => setText(shared.toString());
    read();
    shared.observe(read);
    return () => shared.unobserve(read);
  }, [collab]);
  return text;
}

/**
 * A read-only live view of a cloud document: it joins the document's live
 * channels as a viewer, loads the durable state (seeding it from the
 * fallback when it is empty; the view's only own updates are such seeds),
 * follows the others' edits and carets, and leaves its durable id for the
 * editor that may open next.
 */
export function useLiveDocView({ projectId, repositoryId, path, self, fallbackMarkdown, seedKey }: LiveDocViewOptions): LiveDocView {
  const enabled = Boolean(projectId && repositoryId && path);
  const [collab, setCollab] = useState<CollabPair | null>(null);
  useEffect(() => {
    if (!enabled) return;
    const pair = createCollabPair();
    setCollab(pair);
    return () => {
      setCollab(null);
      destroyCollabPair(pair);
    };
  }, [enabled, projectId, repositoryId, path]);

  const baseline = useMemo(() => (fallbackMarkdown ? { markdown: fallbackMarkdown, blobSha: seedKey } : null), [fallbackMarkdown, seedKey]);
  const durable = useDurableDoc({
    projectId,
    repositoryId,
    path,
    baseline,
    enabled,
    guarded: true,
    checkpointOnlyWhenChanged: true,
  });
  // A deletion announced on the live channel, for the document now open.
  const [deletedKey, setDeletedKey] = useState<string | null>(null);
  const docKey = warmSessionKey(projectId, repositoryId, path);
  const collabSync = useDocCollab({
    repositoryId,
    path,
    self,
    editing: false,
    collab,
    authoritative: true,
    durableDocId: durable.yjsDocId,
    onLocalUpdate: durable.persistLocalUpdate,
    onDeleted: () => setDeletedKey(docKey),
  });

  const snapshot = useRef<{ docId: string; metadata: UpdateMetadata } | null>(null);
  const docIdRef = useRef(durable.yjsDocId);
  docIdRef.current = durable.yjsDocId;
  const seed = useDurableSeed({
    collab,
    yjsDocId: durable.yjsDocId,
    initialPersisted: durable.initialPersisted,
    fallbackMarkdown,
    seedKey,
    persistSeed: durable.persistLocalUpdate,
    onSnapshot: (metadata) => {
      if (docIdRef.current) snapshot.current = { docId: docIdRef.current, metadata };
      collabSync.flushLocalUpdates();
      durable.setSnapshotMetadata(metadata);
    },
    sync: collabSync.sync,
  });

  // The warm hand-off: an editor opening this document next reuses the
  // durable id; a deleted document leaves nothing behind.
  const deleted = seed.deleted || deletedKey === docKey;
  const deletedRef = useRef(deleted);
  deletedRef.current = deleted;
  useEffect(() => {
    if (!enabled || deleted) return;
    snapshot.current = null;
    return registerWarmDocSession(docKey, () => (deletedRef.current ? null : (snapshot.current?.docId ?? null)));
  }, [enabled, deleted, docKey]);

  const shared = useSharedText(collab);
  const live = enabled && seed.ready && !deleted;
  const carets = useRemoteCarets(live ? collab : null);
  return {
    text: live && shared !== null ? shared : fallbackMarkdown,
    live,
    carets: live ? carets : NO_CARETS,
    peers: collabSync.peers,
  };
}

/**
 * The text the document page derives its outline, tags and links from:
 * while editing, the text the page already has; otherwise the text the view
 * reported, when it reported it for the document now open.
 */
export function pageProjectionText({
  editing,
  activePath,
  reportedPath,
  reportedText,
  projectionBody,
}: {
  editing: boolean;
  activePath: string | null | undefined;
  reportedPath: string | null | undefined;
  reportedText: string | null | undefined;
  projectionBody: string;
}): string {
  if (editing) return projectionBody;
  if (reportedText !== null && reportedText !== undefined && reportedPath && reportedPath === activePath) return reportedText;
  return projectionBody;
}
