import { useCallback, useEffect, useRef, useState } from 'react';
import { parseCanvasJson, type CanvasDocument } from '../app/canvas/format';
import { canvasHistory, canvasVersion, type CanvasHistory, type CanvasSnapshot, type CanvasVersion } from '../app/canvas/service';
import { randomId } from '../app/ids/random-id';
import { nextReviewAttempt, type ReviewedWrite } from './editor/attempts';
import type { ReplaceCanvas } from './use-canvas-import';

/**
 * The Git versions of the open canvas: the list, one chosen version beside
 * the current canvas, and its restore as a new collaborative change. Only the
 * newest list request and the newest version request are answered; older
 * answers are dropped.
 */

export const HISTORY_CHANGED = 'Canvas history changed';
export const VERSION_CHANGED = 'Canvas version changed';
/** A Git version that is not a valid canvas is never written into the shared state. */
export const VERSION_INVALID = 'Canvas version is not a valid canvas';

export interface CanvasHistoryDeps {
  history(docId: string): Promise<CanvasHistory>;
  version(docId: string, gitRevision: string, path: string): Promise<CanvasVersion>;
  newId(): string;
}

const defaultDeps: CanvasHistoryDeps = { history: canvasHistory, version: canvasVersion, newId: randomId };

export interface CanvasHistoryChoice extends ReviewedWrite {
  /** The snapshot shown when the version was chosen: the one the restore is checked against. */
  snapshot: CanvasSnapshot;
  sha: string;
  path: string;
  /** The version as received, once loaded. */
  version: CanvasVersion | null;
}

export interface CanvasHistoryView {
  history: CanvasHistory | null;
  loading: boolean;
  error: Error | null;
  choice: CanvasHistoryChoice | null;
  restoring: boolean;
  choose(sha: string, path: string): void;
  /** Restores the loaded version; true when it was applied. */
  restore(): Promise<boolean>;
}

const asError = (e: unknown) => (e instanceof Error ? e : new Error(String(e)));

export function useCanvasHistory(snapshot: CanvasSnapshot, replace: ReplaceCanvas, deps: CanvasHistoryDeps = defaultDeps): CanvasHistoryView {
  const docId = snapshot.id;
  const [history, setHistory] = useState<CanvasHistory | null>(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<Error | null>(null);
  const [choice, setChoice] = useState<CanvasHistoryChoice | null>(null);
  const [restoring, setRestoring] = useState(false);
  const listSeq = useRef(0);
  const versionSeq = useRef(0);
  const busy = useRef(false);
  const alive = useRef(true);
  const latest = useRef(snapshot);
  latest.current = snapshot;
  const depsRef = useRef(deps);
  depsRef.current = deps;

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  useEffect(() => {
    const seq = (listSeq.current += 1);
    versionSeq.current += 1;
    setHistory(null);
    setChoice(null);
    setError(null);
    setLoading(true);
    const current = () => alive.current && seq === listSeq.current;
    depsRef.current.history(docId).then(
      (answer) => {
        if (!current()) return;
        if (answer?.docId !== docId || !Array.isArray(answer.commits)) setError(new Error(HISTORY_CHANGED));
        else setHistory(answer);
        setLoading(false);
      },
      (e) => {
        if (!current()) return;
        setError(asError(e));
        setLoading(false);
      },
    );
  }, [docId]);

  const choose = useCallback((sha: string, path: string) => {
    if (busy.current) return;
    const seq = (versionSeq.current += 1);
    const chosen: CanvasHistoryChoice = { snapshot: latest.current, sha, path, operationId: depsRef.current.newId(), sent: 0, version: null };
    setError(null);
    setChoice(chosen);
    depsRef.current.version(chosen.snapshot.id, sha, path).then(
      (version) => {
        if (!alive.current || seq !== versionSeq.current) return;
        if (version?.docId !== chosen.snapshot.id || version.gitRevision !== sha || version.path !== path) setError(new Error(VERSION_CHANGED));
        else setChoice((c) => (c === chosen ? { ...chosen, version } : c));
      },
      (e) => {
        if (alive.current && seq === versionSeq.current) setError(asError(e));
      },
    );
  }, []);

  const restore = useCallback(async () => {
    const chosen = choice;
    if (!chosen?.version || busy.current) return false;
    setError(null);
    // An old Git file that is not a valid canvas would break every editor's reading of the shared state.
    let canvas: CanvasDocument;
    try {
      canvas = parseCanvasJson(JSON.stringify(chosen.version.canvas) ?? '');
    } catch {
      setError(new Error(VERSION_INVALID));
      return false;
    }
    busy.current = true;
    setRestoring(true);
    const attempt = nextReviewAttempt(chosen);
    try {
      await replace(chosen.snapshot, canvas, attempt.operationId, attempt.retrying);
      return true;
    } catch (e) {
      if (alive.current) setError(asError(e));
      return false;
    } finally {
      busy.current = false;
      if (alive.current) setRestoring(false);
    }
  }, [choice, replace]);

  return { history, loading, error, choice, restoring, choose, restore };
}
