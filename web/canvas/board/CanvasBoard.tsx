import '@xyflow/react/dist/style.css';
import './board.css';
import {
  Background,
  BackgroundVariant,
  ConnectionMode,
  Position,
  ReactFlow,
  ViewportPortal,
  type Connection,
  type NodeHandle,
  type NodeTypes,
} from '@xyflow/react';
import { useCallback, useEffect, useMemo, useRef, type CSSProperties } from 'react';
import { useTranslations } from 'use-intl';
import type * as Y from 'yjs';
import { cardForm, type CanvasDocument, type CanvasSide } from '../../app/canvas/format';
import type { CanvasRect } from '../../app/canvas/geometry';
import type { PeerSelection } from '../channel';
import { cursorColor, type CursorPoint, type PeerCursor } from '../cursors';
import { BoardAlerts, CardToolbar, EdgeToolbar, HistoryBar, Minimap, PenColorBar, SearchBar, ToolRail, ZoomBar } from '../toolbars/BoardToolbars';
import { CanvasCard, type CanvasCardNode } from './CanvasCard';
import { ConnectionsLayer } from './ConnectionsLayer';
import { BoardContext, type BoardContextValue } from './context';
import { ctrlWheelZoomFactor, isDoubleTap, keyboardScroll, VIRTUALIZE_ABOVE, type TapRecord } from './rules';
import { ToolOverlay } from './ToolOverlay';
import { useCanvasBoard, type BoardClipboard } from './use-canvas-board';
import { useTouchMode } from './use-touch-mode';

const NODE_TYPES: NodeTypes = { canvasCard: CanvasCard };

/** The four connection handles of a card, where the card draws them, relative to its corner. */
function cardHandles(width: number, height: number, touch: boolean): NodeHandle[] {
  const s = touch ? 24 : 12;
  const at = (id: string, position: Position, x: number, y: number): NodeHandle => ({ id, type: 'source', position, x: x - s / 2, y: y - s / 2, width: s, height: s });
  return [
    at('top', Position.Top, width / 2, 0),
    at('right', Position.Right, width, height / 2),
    at('bottom', Position.Bottom, width / 2, height),
    at('left', Position.Left, 0, height / 2),
  ];
}
const SIDES = new Set(['top', 'right', 'bottom', 'left']);

export interface CanvasBoardProps {
  doc: Y.Doc;
  canvas: CanvasDocument;
  onOpenFile?: (path: string) => void;
  openLink?: (url: string) => void;
  peerSelections?: readonly PeerSelection[];
  selectNode?: (id: string | null) => void;
  peers?: readonly PeerCursor[];
  publishCursor?: (point: CursorPoint | null) => void;
  clipboard?: BoardClipboard;
}

/** Whether a clipboard event belongs to a field rather than to the board. */
function inField(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el || typeof el.closest !== 'function') return false;
  return Boolean(el.closest('input, textarea, select, [contenteditable=""], [contenteditable="true"], [data-slot="canvas-text-editor"]'));
}

function PeerCursors({ peers, viewport }: { peers: readonly PeerCursor[]; viewport: { x: number; y: number; zoom: number } }) {
  const t = useTranslations('Canvas');
  return (
    <div className="pointer-events-none absolute inset-0 z-40 overflow-hidden" aria-hidden>
      {peers.map((peer) => {
        const colour = cursorColor(peer.userId);
        const x = Math.round(peer.x * viewport.zoom + viewport.x);
        const y = Math.round(peer.y * viewport.zoom + viewport.y);
        return (
          <div key={peer.clientId} data-slot="canvas-peer-cursor" className="absolute left-0 top-0" style={{ transform: `translate(${x}px, ${y}px)`, transition: 'transform 75ms linear' }}>
            <svg width={18} height={22} viewBox="0 0 18 22">
              <path d="M1 1 L1 18 L6 13 L9.5 21 L12.5 19.7 L9 12 L16 12 Z" fill={colour} stroke="white" strokeWidth={1.4} />
            </svg>
            <span className="absolute left-4 top-4 max-w-40 truncate rounded px-1.5 py-0.5 text-xs text-white" style={{ backgroundColor: colour }}>
              {peer.name || t('peerFallbackName')}
            </span>
          </div>
        );
      })}
    </div>
  );
}

/** The board of one open canvas: the graph view of its cards, its own layers and its toolbars. */
export function CanvasBoard({ doc, canvas, onOpenFile, openLink, peerSelections = [], selectNode, peers = [], publishCursor, clipboard }: CanvasBoardProps) {
  const t = useTranslations('Canvas');
  const board = useCanvasBoard({ doc, canvas, onSelectNode: selectNode, clipboard });
  const touch = useTouchMode();
  const surfaceRef = useRef<HTMLDivElement>(null);
  const { setSurface } = board;

  useEffect(() => {
    const el = surfaceRef.current;
    if (!el) return undefined;
    const measure = () => setSurface({ width: el.clientWidth, height: el.clientHeight });
    measure();
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(measure);
    observer?.observe(el);
    return () => observer?.disconnect();
  }, [setSurface]);

  const othersSelecting = useMemo(() => {
    const users = new Map<string, Set<string>>();
    for (const peer of peerSelections) {
      const set = users.get(peer.selectedNodeId) ?? new Set<string>();
      set.add(peer.userId);
      users.set(peer.selectedNodeId, set);
    }
    return new Map([...users].map(([id, set]) => [id, set.size]));
  }, [peerSelections]);

  // Double tap: two taps on one card, close in time and place.
  const lastTap = useRef<TapRecord | null>(null);
  const press = useRef<{ id: string; x: number; y: number } | null>(null);
  const onCardPress = useCallback((id: string, e: React.PointerEvent) => {
    press.current = { id, x: e.clientX, y: e.clientY };
  }, []);
  const { beginTextEdit } = board;
  const onCardRelease = useCallback(
    (id: string, e: React.PointerEvent) => {
      const p = press.current;
      press.current = null;
      if (e.pointerType === 'mouse' || !p || p.id !== id) return;
      const tap = { id, at: e.timeStamp, x: e.clientX, y: e.clientY };
      if (isDoubleTap(lastTap.current, tap, Math.hypot(e.clientX - p.x, e.clientY - p.y))) {
        lastTap.current = null;
        beginTextEdit(id);
      } else {
        lastTap.current = tap;
      }
    },
    [beginTextEdit],
  );

  const live = useRef(board);
  live.current = board;
  const liveCanvas = useRef(canvas);
  liveCanvas.current = canvas;
  const toggleChecked = useCallback((id: string, checked: boolean) => {
    const ids = live.current.selection.multiIds.filter((x) => x !== id);
    live.current.dispatch({ type: 'setMultiIds', ids: checked ? [...ids, id] : ids });
  }, []);

  const { dispatch, pressCard, choose, nudgeCard, removeCard, patchCard, resize, runUndo, runRedo, history } = board;
  const actions = useMemo(
    () => ({ dispatch, pressCard, choose, beginTextEdit, nudgeCard, removeCard, patchCard, resize, runUndo, runRedo, history }),
    [dispatch, pressCard, choose, beginTextEdit, nudgeCard, removeCard, patchCard, resize, runUndo, runRedo, history],
  );
  const context = useMemo<BoardContextValue>(
    () => ({ actions, doc, touch, onOpenFile, openLink, onCardPress, onCardRelease, toggleChecked }),
    [actions, doc, touch, onOpenFile, openLink, onCardPress, onCardRelease, toggleChecked],
  );

  // One node per card in document order; a card keeps its node object while nothing about it changed.
  const { selection, selectedIds, dragPositions, resizeSizes } = board;
  const cache = useRef(new Map<string, CanvasCardNode>());
  const settled = useMemo(() => {
    const chosen = new Set(selectedIds);
    const next = new Map<string, CanvasCardNode>();
    const dragHandle = touch ? undefined : '.canvas-node-drag';
    const list = canvas.nodes.map((card, index) => {
      const size = resizeSizes.get(card.id);
      const selected = chosen.has(card.id);
      const checked = selection.multiIds.includes(card.id);
      const editing = selection.inlineEditing === card.id;
      const others = othersSelecting.get(card.id) ?? 0;
      const alone = selectedIds.length === 1;
      const width = size?.width ?? card.width;
      const height = size?.height ?? card.height;
      const old = cache.current.get(card.id);
      const d = old?.data;
      const same =
        old &&
        d &&
        d.card === card &&
        d.selected === selected &&
        d.multi === selection.multi &&
        d.checked === checked &&
        d.editing === editing &&
        d.others === others &&
        d.alone === alone &&
        old.position.x === card.x &&
        old.position.y === card.y &&
        old.width === width &&
        old.height === height &&
        old.zIndex === index &&
        old.dragHandle === dragHandle;
      const node: CanvasCardNode = same
        ? old
        : {
            id: card.id,
            type: 'canvasCard',
            position: { x: card.x, y: card.y },
            width,
            height,
            // Sizes and handles are known: the graph view need not measure 2,000 cards (and keeps its handles across updates).
            measured: { width, height },
            handles: cardHandles(width, height, touch),
            // A drawing takes pointer input on its stroke and handles only, never on its whole box.
            style: cardForm(card) === 'draw' ? { width, height, pointerEvents: 'none' } : { width, height },
            zIndex: index,
            data: { card, selected, multi: selection.multi, checked, editing, others, alone },
            selected,
            dragHandle,
          };
      next.set(card.id, node);
      return node;
    });
    cache.current = next;
    return list;
  }, [canvas, selectedIds, selection.multi, selection.multiIds, selection.inlineEditing, othersSelecting, resizeSizes, touch]);
  // While cards are dragged only their nodes change: a move costs the cards it moves, not the board.
  const nodes = useMemo(
    () =>
      dragPositions.size === 0
        ? settled
        : settled.map((node) => {
            const at = dragPositions.get(node.id);
            return at ? { ...node, position: at } : node;
          }),
    [settled, dragPositions],
  );

  // A card keeps its rectangle object while its node is the same, so only its own connections are routed again.
  const rectOf = useRef(new WeakMap<CanvasCardNode, CanvasRect>());
  const rects = useMemo(() => {
    const map = new Map<string, CanvasRect>();
    for (const n of nodes) {
      let rect = rectOf.current.get(n);
      if (!rect) {
        rect = { x: n.position.x, y: n.position.y, width: n.width ?? 0, height: n.height ?? 0 };
        rectOf.current.set(n, rect);
      }
      map.set(n.id, rect);
    }
    return map;
  }, [nodes]);

  const virtualize = canvas.nodes.length > VIRTUALIZE_ABOVE && selectedIds.length === 0;
  const { viewport, surface } = board;
  const visible = useMemo<CanvasRect | null>(
    () =>
      virtualize && surface.width > 0
        ? { x: -viewport.x / viewport.zoom, y: -viewport.y / viewport.zoom, width: surface.width / viewport.zoom, height: surface.height / viewport.zoom }
        : null,
    // While every connection is drawn the layer does not depend on the viewport at all.
    virtualize ? [virtualize, viewport, surface] : [virtualize, surface.width > 0], // eslint-disable-line react-hooks/exhaustive-deps
  );

  const selectEdge = useCallback((id: string) => dispatch({ type: 'selectEdgeByPointer', id }), [dispatch]);

  const onConnect = useCallback(
    (c: Connection) => {
      if (!c.source || !c.target || c.source === c.target) return;
      const side = (h: string | null | undefined) => (h && SIDES.has(h) ? (h as CanvasSide) : null);
      live.current.connectCards({ from: c.source, to: c.target, fromSide: side(c.sourceHandle), toSide: side(c.targetHandle) });
    },
    [],
  );

  // While a card's text is edited on touch, keep it above an on-screen keyboard.
  const editing = selection.inlineEditing;
  useEffect(() => {
    if (!touch || editing === null || typeof window === 'undefined' || !window.visualViewport) return undefined;
    const vv = window.visualViewport;
    const onChange = () => {
      const el = surfaceRef.current;
      const card = liveCanvas.current.nodes.find((n) => n.id === editing);
      if (!el || !card) return;
      const top = el.getBoundingClientRect().top;
      const v = live.current.viewport;
      const cardTop = top + card.y * v.zoom + v.y;
      const cardBottom = cardTop + card.height * v.zoom;
      const dy = keyboardScroll(cardTop, cardBottom, vv.offsetTop + vv.height, top);
      if (dy !== 0) live.current.panBy(0, dy);
    };
    vv.addEventListener('resize', onChange);
    vv.addEventListener('scroll', onChange);
    return () => {
      vv.removeEventListener('resize', onChange);
      vv.removeEventListener('scroll', onChange);
    };
  }, [touch, editing]);

  const selectedCard = selection.node !== null && selection.edge === null ? canvas.nodes.find((n) => n.id === selection.node) : undefined;

  return (
    <BoardContext.Provider value={context}>
      <div
        ref={surfaceRef}
        role="region"
        aria-label={t('canvasSurface')}
        data-slot="canvas-board"
        className="canvas-board relative h-full min-h-[560px] w-full overflow-hidden bg-background"
        style={{ '--canvas-handle': touch ? '24px' : '12px' } as CSSProperties}
        onWheelCapture={(e) => {
          if (!(e.ctrlKey || e.metaKey) || board.tool !== 'select') return;
          if ((e.target as HTMLElement).closest?.('.nowheel')) return;
          e.stopPropagation();
          const factor = ctrlWheelZoomFactor(e.deltaY, e.deltaMode);
          if (factor === null) return;
          const rect = e.currentTarget.getBoundingClientRect();
          board.zoomAt({ x: e.clientX - rect.left, y: e.clientY - rect.top }, factor);
        }}
        onPointerMove={(e) => {
          if (!publishCursor || e.pointerType === 'touch') return;
          const rect = e.currentTarget.getBoundingClientRect();
          publishCursor(board.toWorld(e.clientX - rect.left, e.clientY - rect.top));
        }}
        onPointerLeave={() => publishCursor?.(null)}
        onCopy={(e) => {
          if (inField(e.target) || board.selectedIds.length === 0) return;
          if (board.copyToEvent(e.clipboardData)) e.preventDefault();
        }}
        onPaste={(e) => {
          if (inField(e.target)) return;
          try {
            board.pasteSelection(e.clipboardData.getData('text/plain'));
            e.preventDefault();
          } catch {
            // Text that is not a canvas selection is left alone.
          }
        }}
      >
        <ReactFlow<CanvasCardNode>
          nodes={nodes}
          edges={[]}
          nodeTypes={NODE_TYPES}
          viewport={viewport}
          onViewportChange={board.setViewport}
          minZoom={0.25}
          maxZoom={2}
          panOnDrag
          panOnScroll
          panOnScrollSpeed={1}
          zoomOnScroll={false}
          zoomOnPinch
          zoomOnDoubleClick={false}
          selectionKeyCode="Shift"
          attributionPosition="top-right"
          nodesConnectable
          connectionMode={ConnectionMode.Loose}
          connectionRadius={touch ? 40 : 20}
          deleteKeyCode={null}
          disableKeyboardA11y
          onlyRenderVisibleElements={virtualize}
          zIndexMode="manual"
          elevateNodesOnSelect={false}
          onConnect={onConnect}
          onNodeDragStart={(_e, node) => board.dragStart(node.id)}
          onNodeDrag={(_e, node) => void board.dragMove(node.id, node.position)}
          onNodeDragStop={(_e, node) => board.dragStop(node.id, node.position)}
          onPaneClick={() => board.dispatch({ type: 'paneClick' })}
          onDoubleClick={(e) => {
            const target = e.target as HTMLElement;
            if (!target.classList?.contains('react-flow__pane')) return;
            const rect = e.currentTarget.getBoundingClientRect();
            board.add('note', board.toWorld(e.clientX - rect.left, e.clientY - rect.top));
          }}
          proOptions={{ hideAttribution: false }}
        >
          <Background variant={BackgroundVariant.Dots} gap={20} size={1} color="var(--color-border, #333)" />
          <ViewportPortal>
            <ConnectionsLayer
              edges={canvas.edges}
              cards={rects}
              selectedEdge={selection.edge}
              touch={touch}
              zoom={touch ? viewport.zoom : 1}
              visible={visible}
              above={canvas.nodes.length}
              onSelect={selectEdge}
            />
          </ViewportPortal>
        </ReactFlow>
        <ToolOverlay board={board} />
        <PeerCursors peers={peers} viewport={viewport} />
        <SearchBar board={board} canvas={canvas} />
        <ToolRail board={board} />
        <HistoryBar board={board} />
        <PenColorBar board={board} />
        <ZoomBar board={board} />
        <BoardAlerts board={board} />
        {selectedCard && board.tool === 'select' && <CardToolbar board={board} card={selectedCard} />}
        <EdgeToolbar board={board} canvas={canvas} />
        <Minimap board={board} canvas={canvas} />
      </div>
    </BoardContext.Provider>
  );
}
