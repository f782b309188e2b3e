import { useCallback, useEffect, useRef, useState } from 'react';
import { getSupabaseClient, type CloudClient } from '../../app/cloud/client';
import {
  checkpointStatus,
  listRecovery,
  migrateLegacy,
  recoverDoc,
  recoverPath,
  resolveCheckpoint,
  reviewCheckpoint,
  reviewLegacy,
  type CheckpointReview,
  type LegacyReview,
  type RecoveryCandidate,
} from './checkpoints';
import { enqueueCheckpoint } from './durable';

export const CHECKPOINT_POLL_MS = 15_000;

const cloudOf = (client: CloudClient | null | undefined) => client ?? getSupabaseClient();

/** Polls the checkpoint state of a durable document every 15 s. */
export function useCheckpointStatus(userId: string | null | undefined, docId: string | null | undefined, client?: CloudClient) {
  const [answer, setAnswer] = useState<{ key: string; status: string } | null>(null);
  const [restart, setRestart] = useState(0);
  const key = userId && docId ? `${userId}\0${docId}` : null;
  useEffect(() => {
    if (!userId || !docId || !key) return;
    let current = true;
    let running = false;
    const ask = () => {
      if (running) return;
      running = true;
      checkpointStatus(cloudOf(client), userId, docId)
        .then((status) => current && setAnswer({ key, status }))
        .catch(() => {})
        .finally(() => {
          running = false;
        });
    };
    ask();
    const timer = setInterval(ask, CHECKPOINT_POLL_MS);
    return () => {
      current = false;
      clearInterval(timer);
    };
  }, [userId, docId, key, restart, client]);
  const status = answer && answer.key === key ? answer.status : 'ok';
  return { attention: status === 'attention', legacy: status === 'legacy', refresh: useCallback(() => setRestart((n) => n + 1), []) };
}

export interface ReviewOptions {
  userId: string | null | undefined;
  docId: string | null | undefined;
  path: string | null | undefined;
  /** Settles every local change (rejects when some cannot be sent). */
  flush(): Promise<void>;
  getLocalText(): string;
  client?: CloudClient;
}

type Mode = 'checkpoint' | 'legacy';

function useReview<R extends CheckpointReview | LegacyReview>(mode: Mode, opts: ReviewOptions) {
  const [review, setReview] = useState<R | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState(false);
  const latest = useRef(opts);
  latest.current = opts;
  const scope = `${opts.userId ?? ''}\0${opts.docId ?? ''}\0${opts.path ?? ''}`;
  const scopeRef = useRef(scope);
  scopeRef.current = scope;
  const busyRef = useRef(false);

  useEffect(() => {
    setReview(null);
    setError(false);
  }, [scope]);

  const open = useCallback(async () => {
    const o = latest.current;
    if (!o.userId || !o.docId || busyRef.current) return;
    const started = scopeRef.current;
    busyRef.current = true;
    setBusy(true);
    try {
      await o.flush();
      const cloud = cloudOf(o.client);
      const r = (mode === 'checkpoint'
        ? await reviewCheckpoint(cloud, o.userId, o.docId, o.path ?? undefined)
        : await reviewLegacy(cloud, o.userId, o.docId, o.path ?? undefined)) as R;
      if (started !== scopeRef.current) return;
      if (latest.current.getLocalText() !== r.localText) throw new Error('local document changed');
      setReview(r);
      setError(false);
    } catch {
      if (started !== scopeRef.current) return;
      setReview(null);
      setError(true);
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  }, [mode]);

  const resolve = useCallback(
    async (text: string): Promise<boolean> => {
      const o = latest.current;
      if (!review || busyRef.current || !o.userId) return false;
      const started = scopeRef.current;
      busyRef.current = true;
      setBusy(true);
      try {
        await o.flush();
        if (latest.current.getLocalText() !== review.localText) throw new Error('local document changed');
        const cloud = cloudOf(o.client);
        let checkpointId = review.docId;
        if (mode === 'checkpoint') await resolveCheckpoint(cloud, o.userId, review as CheckpointReview, text);
        else checkpointId = await migrateLegacy(cloud, o.userId, review as LegacyReview, text);
        if (started !== scopeRef.current) return false;
        setReview(null);
        setError(false);
        enqueueCheckpoint(cloud, checkpointId).catch(() => {});
        return true;
      } catch {
        if (started === scopeRef.current) setError(true);
        return false;
      } finally {
        busyRef.current = false;
        setBusy(false);
      }
    },
    [review, mode],
  );

  const close = useCallback(() => {
    if (!busyRef.current) setReview(null);
  }, []);

  return { review, busy, error, open, resolve, close };
}

export const useCheckpointReview = (opts: ReviewOptions) => useReview<CheckpointReview>('checkpoint', opts);
export const useLegacyReview = (opts: ReviewOptions) => useReview<LegacyReview>('legacy', opts);

/** The saved text of a session that cannot be opened, by its id or by its path. */
export function useServerRecoveryDraft(
  userId: string | null | undefined,
  docId: string | null | undefined,
  enabled: boolean,
  scope: { projectId?: string | null; repositoryId?: string | null; path?: string | null },
  client?: CloudClient,
) {
  const [found, setFound] = useState<{ draft: string; docId: string } | null>(null);
  const [attempt, setAttempt] = useState(0);
  const { projectId, repositoryId, path } = scope;
  useEffect(() => {
    setFound(null);
    if (!enabled || !userId) return;
    let current = true;
    const cloud = cloudOf(client);
    const ask = docId
      ? recoverDoc(cloud, docId)
      : projectId && repositoryId && path
        ? recoverPath(cloud, { projectId, repositoryId, path })
        : null;
    if (!ask) return;
    ask.then((r) => current && setFound({ draft: r.markdown, docId: r.id })).catch(() => {});
    return () => {
      current = false;
    };
  }, [userId, docId, enabled, projectId, repositoryId, path, attempt, client]);
  return { draft: found?.draft ?? null, docId: found?.docId ?? null, retry: useCallback(() => setAttempt((n) => n + 1), []) };
}

export interface RecoveryCandidatesOptions {
  userId: string | null | undefined;
  projectId: string | null | undefined;
  repositoryId: string | null | undefined;
  path: string | null | undefined;
  enabled: boolean;
  client?: CloudClient;
}

/** The deleted sessions of a path, newest first, a page at a time. */
export function useRecoveryCandidates(opts: RecoveryCandidatesOptions) {
  const [candidates, setCandidates] = useState<RecoveryCandidate[]>([]);
  const [cursor, setCursor] = useState<string | null>(null);
  const [failed, setFailed] = useState(false);
  const [attempt, setAttempt] = useState(0);
  const loading = useRef(false);
  const { userId, projectId, repositoryId, path, enabled, client } = opts;
  const scope = enabled && userId && projectId && repositoryId && path ? { projectId, repositoryId, path } : null;
  const scopeKey = scope ? `${userId}\0${projectId}\0${repositoryId}\0${path}\0${attempt}` : null;
  const scopeRef = useRef(scopeKey);
  scopeRef.current = scopeKey;

  useEffect(() => {
    setCandidates([]);
    setCursor(null);
    setFailed(false);
    if (!scope || !scopeKey) return;
    loading.current = true;
    listRecovery(cloudOf(client), scope)
      .then((page) => {
        if (scopeRef.current !== scopeKey) return;
        setCandidates(page.candidates);
        setCursor(page.nextCursor);
      })
      .catch(() => scopeRef.current === scopeKey && setFailed(true))
      .finally(() => {
        loading.current = false;
      });
    // The scope object is rebuilt each render; its key says when it changed.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [scopeKey, client]);

  const loadMore = useCallback(() => {
    if (!scope || !cursor || loading.current) return;
    const started = scopeRef.current;
    loading.current = true;
    listRecovery(cloudOf(client), scope, cursor)
      .then((page) => {
        if (scopeRef.current !== started) return;
        setCandidates((list) => [...list, ...page.candidates]);
        setCursor(page.nextCursor);
      })
      .catch(() => scopeRef.current === started && setFailed(true))
      .finally(() => {
        loading.current = false;
      });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [scopeKey, cursor, client]);

  return { candidates, hasMore: cursor !== null, failed, loadMore, retry: useCallback(() => setAttempt((n) => n + 1), []) };
}
