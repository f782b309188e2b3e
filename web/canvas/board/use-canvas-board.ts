import { useCallback, useEffect, useMemo, useReducer, useRef, useState } from 'react';
import type * as Y from 'yjs';
import type { CanvasDocument, CanvasNode, CanvasPoint, CanvasShape, CanvasSide } from '../../app/canvas/format';
import { cardsInArea, clampZoom, fitViewport, nodesBounds, zoomViewportAt, type CanvasRect, type CanvasViewport } from '../../app/canvas/geometry';
import { randomId } from '../../app/ids/random-id';
import {
  copyCanvasSelection,
  isLiveCanvasNode,
  pasteCanvasSelection,
  patchCanvasNode,
  setCanvasColor,
  setCanvasEdgeOption,
  setCanvasNodeOrder,
} from '../model';
import { CanvasUndoManager } from '../undo';
import {
  addCard,
  commitDragPositions,
  commitSizes,
  commitStroke as writeStroke,
  connectCards as writeConnection,
  duplicateMany,
  duplicateOne,
  eraseAt as writeErase,
  movingCards,
  nudgeCards,
  removeCards,
  removeConnection,
  setShape as writeShape,
  type CanvasAddForm,
} from './actions';
import { EMPTY_SELECTION, canvasSelectionReducer, selectedIds as liveSelectedIds, type CanvasSelection, type CanvasSelectionAction } from './selection';
import { INITIAL_VIEWPORT, PASTE_OFFSET, ZOOM_STEP, resizedSize, toBoard } from './rules';

export type CanvasTool = 'select' | 'area' | 'pen' | 'eraser';

/** The system clipboard's text, behind an interface so that tests and the shell can give their own. */
export interface BoardClipboard {
  readText(): Promise<string>;
  writeText(text: string): Promise<void>;
}

const systemClipboard: BoardClipboard = {
  readText: () => navigator.clipboard.readText(),
  writeText: (text) => navigator.clipboard.writeText(text),
};

export interface UseCanvasBoardArgs {
  doc: Y.Doc;
  canvas: CanvasDocument;
  /** Told about every change of the selected card (the presence selection). */
  onSelectNode?: (id: string | null) => void;
  clipboard?: BoardClipboard;
  newId?: () => string;
}

interface DragState {
  cardId: string;
  start: Map<string, CanvasPoint>;
  origin: CanvasPoint;
}

interface ResizeState {
  cardId: string;
  pointer: CanvasPoint;
  committed: { width: number; height: number };
}

/** The state and actions of one open board. */
export function useCanvasBoard({ doc, canvas, onSelectNode, clipboard = systemClipboard, newId = randomId }: UseCanvasBoardArgs) {
  const [selection, dispatch] = useReducer(canvasSelectionReducer, EMPTY_SELECTION);
  const [tool, setTool] = useState<CanvasTool>('select');
  const [penColor, setPenColor] = useState<string | null>(null);
  // A board opens with its top-left card where the tool palettes leave it uncovered.
  const [viewport, setViewport] = useState<CanvasViewport>(() => {
    const bounds = nodesBounds(canvas.nodes);
    return bounds ? { x: INITIAL_VIEWPORT.x - bounds.x, y: INITIAL_VIEWPORT.y - bounds.y, zoom: INITIAL_VIEWPORT.zoom } : INITIAL_VIEWPORT;
  });
  const [surface, setSurface] = useState<{ width: number; height: number }>({ width: 0, height: 0 });
  const [dragPositions, setDragPositions] = useState<ReadonlyMap<string, CanvasPoint>>(new Map());
  const [resizeSizes, setResizeSizes] = useState<ReadonlyMap<string, { width: number; height: number }>>(new Map());
  const [undoConflict, setUndoConflict] = useState(false);
  const [clipboardError, setClipboardError] = useState(false);

  const history = useMemo(() => new CanvasUndoManager(doc, { onConflict: () => setUndoConflict(true) }), [doc]);
  useEffect(() => () => history.destroy(), [history]);

  // The latest values for callbacks that must not change on every render.
  const live = useRef({ canvas, selection, viewport, surface, tool, penColor });
  live.current = { canvas, selection, viewport, surface, tool, penColor };

  useEffect(() => {
    dispatch({ type: 'reconcile', document: canvas });
  }, [canvas]);

  const reported = useRef<string | null>(null);
  useEffect(() => {
    if (reported.current === selection.node) return;
    reported.current = selection.node;
    onSelectNode?.(selection.node);
  }, [selection.node, onSelectNode]);

  const liveIds = useMemo(() => new Set(canvas.nodes.map((node) => node.id)), [canvas]);
  const selectedIds = useMemo(() => liveSelectedIds(selection, liveIds), [selection, liveIds]);
  const nodeById = useCallback((id: string | null) => (id === null ? undefined : live.current.canvas.nodes.find((node) => node.id === id)), []);

  /** Runs a model write; model errors of these actions are not shown to the user. */
  const attempt = <T,>(write: () => T): T | undefined => {
    try {
      return write();
    } catch {
      return undefined;
    }
  };

  const centre = useCallback((): CanvasPoint => {
    const { viewport: v, surface: s } = live.current;
    return toBoard(v, s.width / 2, s.height / 2);
  }, []);

  const send = useCallback((action: CanvasSelectionAction) => dispatch(action), []);

  const add = useCallback(
    (form: CanvasAddForm, at?: CanvasPoint) => {
      const point = at ?? centre();
      const id = attempt(() => addCard(doc, form, { x: Math.round(point.x), y: Math.round(point.y) }, newId()));
      if (id) dispatch({ type: 'created', id });
      return id;
    },
    [doc, centre, newId],
  );

  const setShape = useCallback((shape: CanvasShape) => attempt(() => writeShape(doc, nodeById(live.current.selection.node), shape)), [doc, nodeById]);

  const commitStroke = useCallback(
    (points: readonly CanvasPoint[]) => attempt(() => writeStroke(doc, points, live.current.penColor, newId())),
    [doc, newId],
  );

  const eraseAt = useCallback(
    (point: CanvasPoint, radius: number) => {
      const erased = attempt(() => writeErase(doc, live.current.canvas.nodes, point, radius)) ?? [];
      const node = live.current.selection.node;
      if (node !== null && erased.includes(node)) dispatch({ type: 'deselectNode' });
      return erased;
    },
    [doc],
  );

  const selectInRect = useCallback((rect: CanvasRect) => {
    const ids = cardsInArea(live.current.canvas.nodes, rect).map((node) => node.id);
    dispatch({ type: 'selectMany', ids });
    if (ids.length > 0) setTool('select');
    return ids;
  }, []);

  /** An area click without movement: the non-group cards under the point. */
  const selectAtPoint = useCallback((point: CanvasPoint) => {
    const ids = live.current.canvas.nodes
      .filter((n) => n.type !== 'group' && point.x >= n.x && point.x <= n.x + n.width && point.y >= n.y && point.y <= n.y + n.height)
      .map((n) => n.id);
    dispatch({ type: 'selectMany', ids });
    if (ids.length > 0) setTool('select');
    return ids;
  }, []);

  const connectCards = useCallback(
    (link: { from: string; to: string; fromSide?: CanvasSide | null; toSide?: CanvasSide | null }) =>
      attempt(() => writeConnection(doc, link, newId())),
    [doc, newId],
  );

  const choose = useCallback(
    (id: string) => {
      const from = live.current.selection.connecting;
      if (from !== null && from !== id) attempt(() => writeConnection(doc, { from, to: id }, newId()));
      dispatch({ type: 'choose', id });
    },
    [doc, newId],
  );

  /** A press on a card chooses it unless it is already the chosen card (and no connection is being made). */
  const pressCard = useCallback(
    (id: string) => {
      const s = live.current.selection;
      if (s.node !== id || s.connecting !== null || s.edge !== null) choose(id);
    },
    [choose],
  );

  const beginConnect = useCallback(() => {
    const node = live.current.selection.node;
    if (node !== null) dispatch({ type: 'beginConnect', id: node });
  }, []);

  const currentSelected = useCallback(() => liveSelectedIds(live.current.selection, new Set(live.current.canvas.nodes.map((n) => n.id))), []);

  const remove = useCallback(() => {
    const s = live.current.selection;
    if (s.edge !== null) {
      attempt(() => removeConnection(doc, s.edge as string));
    } else if (s.multi && s.multiIds.length > 0) {
      attempt(() => removeCards(doc, s.multiIds.filter((id) => isLiveCanvasNode(doc, id))));
    } else if (s.node !== null) {
      attempt(() => removeCards(doc, [s.node as string]));
    }
    dispatch({ type: 'removed' });
  }, [doc]);

  const removeCard = useCallback(
    (id: string) => {
      const s = live.current.selection;
      if (s.multi && s.multiIds.includes(id)) {
        remove();
        return;
      }
      attempt(() => removeCards(doc, [id]));
      dispatch({ type: 'deselectNode' });
    },
    [doc, remove],
  );

  const duplicate = useCallback(() => {
    const s = live.current.selection;
    if (s.multi && s.multiIds.length > 0) {
      const ids = attempt(() => duplicateMany(doc, currentSelected(), newId));
      if (ids && ids.length > 0) dispatch({ type: 'duplicated', ids });
      return;
    }
    if (s.node === null) return;
    const id = attempt(() => duplicateOne(doc, s.node as string, newId()));
    if (id) dispatch({ type: 'duplicated', ids: [id] });
  }, [doc, newId, currentSelected]);

  const setColor = useCallback(
    (color: string | null) => {
      const s = live.current.selection;
      const ids = currentSelected();
      if (s.multi && ids.length > 0) {
        attempt(() => doc.transact(() => ids.forEach((id) => setCanvasColor(doc, 'node', id, color))));
      } else if (s.node !== null) {
        attempt(() => setCanvasColor(doc, 'node', s.node as string, color));
      } else if (s.edge !== null) {
        attempt(() => setCanvasColor(doc, 'edge', s.edge as string, color));
      }
    },
    [doc, currentSelected],
  );

  const setOrder = useCallback(
    (order: 'front' | 'back') => {
      const node = live.current.selection.node;
      if (node !== null) attempt(() => setCanvasNodeOrder(doc, node, order));
    },
    [doc],
  );

  const setEdgeOption = useCallback(
    (key: string, value: string | null) => {
      const edge = live.current.selection.edge;
      if (edge !== null) attempt(() => setCanvasEdgeOption(doc, edge, key, value === '' ? null : value));
    },
    [doc],
  );

  const patchCard = useCallback((id: string, patch: Record<string, unknown>) => attempt(() => patchCanvasNode(doc, id, patch)), [doc]);

  const copySelection = useCallback(async () => {
    try {
      await clipboard.writeText(copyCanvasSelection(doc, currentSelected()));
      setClipboardError(false);
      return true;
    } catch {
      setClipboardError(true);
      return false;
    }
  }, [doc, clipboard, currentSelected]);

  const copyToEvent = useCallback(
    (data: DataTransfer) => {
      try {
        data.setData('text/plain', copyCanvasSelection(doc, currentSelected()));
        setClipboardError(false);
        return true;
      } catch {
        setClipboardError(true);
        return false;
      }
    },
    [doc, currentSelected],
  );

  /** Pastes clipboard text; errors reach the caller. */
  const pasteSelection = useCallback(
    (text: string) => {
      const ids = pasteCanvasSelection(doc, text, PASTE_OFFSET, newId);
      dispatch({ type: 'pasted', ids });
      setClipboardError(false);
      return ids;
    },
    [doc, newId],
  );

  const pasteFromClipboard = useCallback(async () => {
    try {
      pasteSelection(await clipboard.readText());
    } catch {
      setClipboardError(true);
    }
  }, [clipboard, pasteSelection]);

  const nudgeCard = useCallback(
    (id: string, dx: number, dy: number) => {
      const s = live.current.selection;
      const cards = movingCards(live.current.canvas.nodes, id, { selected: currentSelected(), multi: s.multi, multiIds: s.multiIds }, 'nudge');
      attempt(() => nudgeCards(doc, cards, dx, dy));
    },
    [doc, currentSelected],
  );

  const beginTextEdit = useCallback((id: string) => {
    const node = live.current.canvas.nodes.find((n) => n.id === id);
    if (node && node.type === 'text') dispatch({ type: 'beginInlineEdit', id });
  }, []);

  // Dragging: companions are taken at the start and written in one transaction at the stop.
  const drag = useRef<DragState | null>(null);
  const dragStart = useCallback(
    (id: string) => {
      const s = live.current.selection;
      const cards = movingCards(live.current.canvas.nodes, id, { selected: currentSelected(), multi: s.multi, multiIds: s.multiIds }, 'drag');
      const card = cards[0];
      if (!card) return;
      drag.current = { cardId: id, origin: { x: card.x, y: card.y }, start: new Map(cards.map((c) => [c.id, { x: c.x, y: c.y }])) };
      setDragPositions(new Map(drag.current.start));
    },
    [currentSelected],
  );
  const dragMove = useCallback((id: string, position: CanvasPoint) => {
    const d = drag.current;
    if (!d || d.cardId !== id) return;
    const dx = position.x - d.origin.x;
    const dy = position.y - d.origin.y;
    const next = new Map<string, CanvasPoint>();
    for (const [cid, p] of d.start) next.set(cid, { x: p.x + dx, y: p.y + dy });
    setDragPositions(next);
    return next;
  }, []);
  const dragStop = useCallback(
    (id: string, position: CanvasPoint) => {
      const positions = dragMove(id, position);
      drag.current = null;
      setDragPositions(new Map());
      if (positions) attempt(() => commitDragPositions(doc, id, positions));
    },
    [doc, dragMove],
  );

  // Resizing: transient sizes while the pointer moves, one transaction when it is released.
  const resizing = useRef<ResizeState | null>(null);
  const pendingSizes = useRef(new Map<string, { width: number; height: number }>());
  const resize = useMemo(
    () => ({
      start(id: string, pointer: CanvasPoint) {
        const node = live.current.canvas.nodes.find((n) => n.id === id);
        if (!node) return;
        choose(id);
        resizing.current = { cardId: id, pointer, committed: { width: node.width, height: node.height } };
      },
      move(pointer: CanvasPoint) {
        const r = resizing.current;
        if (!r) return;
        const size = resizedSize(r.committed, pointer.x - r.pointer.x, pointer.y - r.pointer.y, live.current.viewport.zoom);
        pendingSizes.current.set(r.cardId, size);
        setResizeSizes(new Map(pendingSizes.current));
      },
      finish() {
        resizing.current = null;
        const sizes = new Map(pendingSizes.current);
        pendingSizes.current.clear();
        setResizeSizes(new Map());
        attempt(() => commitSizes(doc, sizes));
      },
    }),
    [doc, choose],
  );

  const runUndo = useCallback(() => {
    setUndoConflict(false);
    return history.undo();
  }, [history]);
  const runRedo = useCallback(() => {
    setUndoConflict(false);
    return history.redo();
  }, [history]);

  const toWorld = useCallback((clientX: number, clientY: number, surfaceOrigin: CanvasPoint = { x: 0, y: 0 }) => {
    return toBoard(live.current.viewport, clientX - surfaceOrigin.x, clientY - surfaceOrigin.y);
  }, []);

  const centerOn = useCallback((id: string) => {
    const node = live.current.canvas.nodes.find((n) => n.id === id);
    if (!node) return;
    const { viewport: v, surface: s } = live.current;
    setViewport({ zoom: v.zoom, x: s.width / 2 - (node.x + node.width / 2) * v.zoom, y: s.height / 2 - (node.y + node.height / 2) * v.zoom });
  }, []);

  const zoomAtCenter = useCallback((factor: number) => {
    const s = live.current.surface;
    setViewport((v) => zoomViewportAt(v, { x: s.width / 2, y: s.height / 2 }, factor));
  }, []);
  const zoomIn = useCallback(() => zoomAtCenter(ZOOM_STEP), [zoomAtCenter]);
  const zoomOut = useCallback(() => zoomAtCenter(1 / ZOOM_STEP), [zoomAtCenter]);
  const zoomAt = useCallback((screen: CanvasPoint, factor: number) => setViewport((v) => zoomViewportAt(v, screen, factor)), []);
  const panBy = useCallback((dx: number, dy: number) => setViewport((v) => ({ ...v, x: v.x + dx, y: v.y + dy })), []);

  const fit = useCallback(() => {
    const s = live.current.surface;
    const rects: CanvasRect[] = live.current.canvas.nodes;
    // An empty board fits to the origin at full size.
    setViewport(fitViewport(rects, s.width, s.height));
  }, []);

  const changeViewport = useCallback((next: CanvasViewport) => setViewport({ ...next, zoom: clampZoom(next.zoom) }), []);

  return {
    selection: selection as CanvasSelection,
    dispatch: send,
    selectedIds,
    tool,
    setTool,
    penColor,
    setPenColor,
    viewport,
    setViewport: changeViewport,
    surface,
    setSurface,
    dragPositions,
    resizeSizes,
    undoConflict,
    clipboardError,
    history,
    add,
    setShape,
    commitStroke,
    eraseAt,
    selectInRect,
    selectAtPoint,
    connectCards,
    choose,
    pressCard,
    beginConnect,
    remove,
    removeCard,
    duplicate,
    setColor,
    setOrder,
    setEdgeOption,
    patchCard,
    copySelection,
    copyToEvent,
    pasteSelection,
    pasteFromClipboard,
    nudgeCard,
    beginTextEdit,
    dragStart,
    dragMove,
    dragStop,
    resize,
    runUndo,
    runRedo,
    toWorld,
    centerOn,
    zoomAtCenter,
    zoomIn,
    zoomOut,
    zoomAt,
    panBy,
    fit,
    nodeById,
  };
}

export type CanvasBoardState = ReturnType<typeof useCanvasBoard>;
export type { CanvasNode };
