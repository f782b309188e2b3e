import { useCallback, useEffect, useRef, useState } from 'react';
import { logger } from '../../app/log/logger';
import type {
  PptxCommand,
  PptxEditorSession,
  PptxHistory,
  RenderedSlide,
  SlideShape,
} from '../pptx/session';
import { shapeKey } from './pptx-keys';

const log = logger.child({ module: 'features/doc-file-preview' });

export type PptxSessionLoader = (bytes: Uint8Array) => Promise<PptxEditorSession>;

/** Loads the presentation chunk on demand and opens a lazy session over the bytes. */
export async function loadPptxSession(bytes: Uint8Array): Promise<PptxEditorSession> {
  const { createPptxEditorSession } = await import('../pptx');
  return createPptxEditorSession(bytes, { lazy: true });
}

export interface PptxViewState {
  status: 'loading' | 'ready' | 'error';
  slides: RenderedSlide[];
  slideCount: number;
  currentIndex: number;
  /** Shapes of the current slide that have bounds. */
  shapes: SlideShape[];
  selectedKey?: string;
  history: PptxHistory;
  busy: boolean;
  operationError?: string;
  /** The session's revision now, and the one last saved. */
  revision: number;
  savedRevision: number;
  dirty: boolean;
}

export interface PptxViewActions {
  selectSlide(index: number): void;
  selectShape(shape: SlideShape | undefined): void;
  applyCommand(command: PptxCommand): Promise<void>;
  addTextBoxToCurrentSlide(): Promise<void>;
  duplicateCurrentSlide(): Promise<void>;
  deleteCurrentSlide(): Promise<void>;
  undo(): Promise<void>;
  redo(): Promise<void>;
  savePptx(): Promise<Uint8Array | undefined>;
  markSaved(): void;
}

const EMPTY_HISTORY: PptxHistory = { canUndo: false, canRedo: false, undoDepth: 0, redoDepth: 0 };

const initialState = (): Omit<PptxViewState, 'dirty'> => ({
  status: 'loading',
  slides: [],
  slideCount: 0,
  currentIndex: 0,
  shapes: [],
  history: EMPTY_HISTORY,
  busy: false,
  revision: 0,
  savedRevision: 0,
});

const shapesOn = (session: PptxEditorSession, index: number) => session.shapes(index + 1).filter((shape) => shape.bounds);
const message = (error: unknown) => (error instanceof Error ? error.message : String(error));

/**
 * The presentation view's state over an editing session: the first slide
 * first, the rest one at a time in the background (stopping at the first
 * edit), and one operation at a time.
 */
export function usePptxSession(bytes: Uint8Array, loader: PptxSessionLoader = loadPptxSession): PptxViewState & PptxViewActions {
  const [state, setState] = useState(initialState);
  const sessionRef = useRef<PptxEditorSession | null>(null);
  const busyRef = useRef(false);
  // What was serialised last is what a successful write stored, even when editing went on meanwhile.
  const savingRevision = useRef(0);

  useEffect(() => {
    let alive = true;
    sessionRef.current = null;
    busyRef.current = false;
    setState(initialState());
    void (async () => {
      let session: PptxEditorSession;
      let first: RenderedSlide | undefined;
      try {
        session = await loader(bytes.slice());
        if (!alive) return;
        first = session.slideCount > 0 ? session.renderSlide(1) : undefined;
      } catch (error) {
        if (!alive) return;
        log.error('[features/doc-file-preview] pptx session load failed:', { error: message(error) });
        setState((previous) => ({ ...previous, status: 'error' }));
        return;
      }
      sessionRef.current = session;
      const loaded = session.revision;
      setState({
        ...initialState(),
        status: 'ready',
        slides: first ? [first] : [],
        slideCount: session.slideCount,
        shapes: shapesOn(session, 0),
        history: session.history,
        revision: loaded,
        savedRevision: loaded,
      });
      try {
        for await (const slide of session.renderSlides()) {
          if (!alive || sessionRef.current !== session || busyRef.current || session.revision !== loaded) break;
          setState((previous) =>
            previous.slides.length === slide.slideNumber - 1 ? { ...previous, slides: [...previous.slides, slide] } : previous,
          );
        }
      } catch (error) {
        if (alive) log.error('[features/doc-file-preview] pptx session load failed:', { error: message(error) });
      }
    })();
    return () => {
      alive = false;
    };
  }, [bytes, loader]);

  const currentIndexRef = useRef(0);
  currentIndexRef.current = state.currentIndex;
  const slidesRef = useRef<RenderedSlide[]>([]);
  slidesRef.current = state.slides;

  const refresh = useCallback((session: PptxEditorSession, index?: number) => {
    const slides = session.slides;
    const count = slides.length;
    setState((previous) => {
      const currentIndex = Math.min(Math.max(index ?? previous.currentIndex, 0), Math.max(count - 1, 0));
      const shapes = shapesOn(session, currentIndex);
      const keys = new Set(shapes.map((shape) => shapeKey(shape.handle)));
      const sessionSelected = session.selection ? shapeKey(session.selection.shapeHandle) : undefined;
      let selectedKey: string | undefined;
      if (sessionSelected && keys.has(sessionSelected)) selectedKey = sessionSelected;
      else if (previous.selectedKey && keys.has(previous.selectedKey)) selectedKey = previous.selectedKey;
      return { ...previous, slides, slideCount: count, currentIndex, shapes, selectedKey, history: session.history, revision: session.revision };
    });
  }, []);

  const run = useCallback(
    async (call: (session: PptxEditorSession) => Promise<number | void>, index?: (current: number) => number) => {
      const session = sessionRef.current;
      if (!session || busyRef.current) return;
      busyRef.current = true;
      setState((previous) => ({ ...previous, busy: true, operationError: undefined }));
      try {
        await call(session);
        refresh(session, index?.(currentIndexRef.current));
      } catch (error) {
        log.error('[features/doc-file-preview] pptx command failed:', { error: message(error) });
        setState((previous) => ({ ...previous, operationError: message(error) }));
        // The session rolled the change back: show what it holds now.
        refresh(session);
      } finally {
        busyRef.current = false;
        setState((previous) => ({ ...previous, busy: false }));
      }
    },
    [refresh],
  );

  const selectSlide = useCallback((index: number) => {
    const session = sessionRef.current;
    if (!session || busyRef.current) return;
    const count = session.slideCount;
    const currentIndex = Math.min(Math.max(index, 0), Math.max(count - 1, 0));
    // Only the slides up to the chosen one are rendered here; the rest follow in the background.
    const slides = [...slidesRef.current];
    for (let n = slides.length + 1; n <= currentIndex + 1; n++) slides.push(session.renderSlide(n));
    const shapes = shapesOn(session, currentIndex);
    setState((previous) => {
      const keys = new Set(shapes.map((shape) => shapeKey(shape.handle)));
      const sessionSelected = session.selection ? shapeKey(session.selection.shapeHandle) : undefined;
      const selectedKey = sessionSelected && keys.has(sessionSelected) ? sessionSelected : previous.selectedKey && keys.has(previous.selectedKey) ? previous.selectedKey : undefined;
      return { ...previous, slides: slides.length > previous.slides.length ? slides : previous.slides, slideCount: count, currentIndex, shapes, selectedKey, history: session.history, revision: session.revision };
    });
  }, []);

  const selectShape = useCallback((shape: SlideShape | undefined) => {
    if (!shape) {
      setState((previous) => ({ ...previous, selectedKey: undefined }));
      return;
    }
    sessionRef.current?.selectShape(shape.handle);
    setState((previous) => ({ ...previous, selectedKey: shapeKey(shape.handle) }));
  }, []);

  const applyCommand = useCallback((command: PptxCommand) => run((session) => session.apply(command)), [run]);
  const addTextBoxToCurrentSlide = useCallback(
    () => run((session) => session.addTextBox(currentIndexRef.current + 1)),
    [run],
  );
  const duplicateCurrentSlide = useCallback(
    () =>
      run(
        (session) => session.apply({ kind: 'duplicateSlide', handle: session.renderSlide(currentIndexRef.current + 1).handle }),
        (current) => current + 1,
      ),
    [run],
  );
  const deleteCurrentSlide = useCallback(async () => {
    if ((sessionRef.current?.slideCount ?? 0) <= 1) return;
    await run(
      (session) => session.apply({ kind: 'deleteSlide', handle: session.renderSlide(currentIndexRef.current + 1).handle }),
      (current) => Math.max(0, current - 1),
    );
  }, [run]);
  const undo = useCallback(() => run((session) => session.undo()), [run]);
  const redo = useCallback(() => run((session) => session.redo()), [run]);

  const savePptx = useCallback(async () => {
    const session = sessionRef.current;
    if (!session || busyRef.current) return undefined;
    try {
      const revision = session.revision;
      const result = await session.save();
      savingRevision.current = revision;
      setState((previous) => ({ ...previous, history: result.history }));
      return result.pptx;
    } catch (error) {
      log.error('[features/doc-file-preview] pptx serialize failed:', { error: message(error) });
      setState((previous) => ({ ...previous, operationError: message(error) }));
      return undefined;
    }
  }, []);

  const markSaved = useCallback(() => {
    setState((previous) => ({ ...previous, savedRevision: savingRevision.current }));
  }, []);

  return {
    ...state,
    dirty: state.revision !== state.savedRevision,
    selectSlide,
    selectShape,
    applyCommand,
    addTextBoxToCurrentSlide,
    duplicateCurrentSlide,
    deleteCurrentSlide,
    undo,
    redo,
    savePptx,
    markSaved,
  };
}
