import { useCallback, useEffect, useRef, useState } from 'react';
import { CANVAS_MAX_IMPORT_BYTES, parseCanvasJson, type CanvasDocument } from '../app/canvas/format';
import type { CanvasSnapshot } from '../app/canvas/service';
import { randomId } from '../app/ids/random-id';
import { nextReviewAttempt, type ReviewedWrite } from './editor/attempts';

/**
 * Importing a JSON Canvas file over the open canvas: a chosen file is checked
 * (size first, without reading it, then the format), shown for review against
 * the snapshot of the moment it was chosen, and applied through the session's
 * `replace` with the review's one operation id.
 */

export type ReplaceCanvas = (reviewed: CanvasSnapshot, next: CanvasDocument, operationId?: string, retrying?: boolean) => Promise<void>;

/** What the chooser hands over: a file, of which only the size is looked at before it is read. */
export interface ChosenFile {
  size: number;
  text(): Promise<string>;
}

export interface CanvasImportReview extends ReviewedWrite {
  snapshot: CanvasSnapshot;
  canvas: CanvasDocument;
  /** The document as two-space JSON, shown read-only. */
  text: string;
}

export interface CanvasImportView {
  /** The review being shown, if any. */
  review: CanvasImportReview | null;
  /** The file could not be imported (too large, or not a canvas). */
  error: boolean;
  /** The last attempt of the review failed. */
  applyError: boolean;
  applying: boolean;
  choose(file: ChosenFile | null | undefined): Promise<void>;
  apply(): Promise<void>;
  cancel(): void;
}

export function useCanvasImport(snapshot: CanvasSnapshot | null, replace: ReplaceCanvas, newId: () => string = randomId): CanvasImportView {
  const [review, setReview] = useState<CanvasImportReview | null>(null);
  const [error, setError] = useState(false);
  const [applyError, setApplyError] = useState(false);
  const [applying, setApplying] = useState(false);
  const choice = useRef(0);
  const busy = useRef(false);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const choose = useCallback(async (file: ChosenFile | null | undefined) => {
    if (busy.current) return;
    const seq = (choice.current += 1);
    setError(false);
    setApplyError(false);
    setReview(null);
    if (!file || !snapshot) return;
    const reviewed = snapshot;
    if (file.size > CANVAS_MAX_IMPORT_BYTES) {
      setError(true);
      return;
    }
    let canvas: CanvasDocument;
    let received: string;
    try {
      const text = await file.text();
      canvas = parseCanvasJson(text);
      // The review shows the file as it came, keys in their own order.
      received = JSON.stringify(JSON.parse(text), null, 2);
    } catch {
      if (alive.current && seq === choice.current) setError(true);
      return;
    }
    // A later choice replaced this one while it was read.
    if (!alive.current || seq !== choice.current) return;
    setReview({ snapshot: reviewed, canvas, text: received, operationId: newId(), sent: 0 });
  }, [snapshot, newId]);

  const apply = useCallback(async () => {
    if (!review || busy.current) return;
    busy.current = true;
    const attempt = nextReviewAttempt(review);
    setApplying(true);
    setApplyError(false);
    try {
      await replace(review.snapshot, review.canvas, attempt.operationId, attempt.retrying);
      if (alive.current) setReview((r) => (r === review ? null : r));
    } catch {
      if (alive.current) setApplyError(true);
    } finally {
      busy.current = false;
      if (alive.current) setApplying(false);
    }
  }, [review, replace]);

  const cancel = useCallback(() => {
    if (busy.current) return;
    choice.current += 1;
    setReview(null);
    setApplyError(false);
  }, []);

  return { review, error, applyError, applying, choose, apply, cancel };
}
