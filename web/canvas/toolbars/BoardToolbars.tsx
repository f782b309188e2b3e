import { memo, useMemo, useState } from 'react';
import { useTranslations } from 'use-intl';
import {
  CANVAS_SIDES,
  canvasCardLabel,
  resolveCanvasColor,
  searchCanvasCards,
  type CanvasDocument,
  type CanvasNode,
  type CanvasPoint,
} from '../../app/canvas/format';
import { overviewBounds, type CanvasRect } from '../../app/canvas/geometry';
import { cardToolbarPlacement } from '../board/rules';
import type { CanvasBoardState } from '../board/use-canvas-board';
import { BarButton, ChoiceList, ColorPalette } from './controls';

const panel = 'flex items-center gap-1 rounded-lg border border-border bg-popover/95 p-1 shadow-md';

/** The text of a connection in the connection list: "A → B" or "A → B: label". */
export function connectionListLabel(from: CanvasNode | undefined, to: CanvasNode | undefined, edge: { fromNode: string; toNode: string; label?: unknown }): string {
  const base = `${canvasCardLabel(from, edge.fromNode)} → ${canvasCardLabel(to, edge.toNode)}`;
  return typeof edge.label === 'string' && edge.label !== '' ? `${base}: ${edge.label}` : base;
}

export function SearchBar({ board, canvas }: { board: CanvasBoardState; canvas: CanvasDocument }) {
  const t = useTranslations('Canvas');
  const [query, setQuery] = useState('');
  const matches = useMemo(() => (query.trim() === '' ? [] : searchCanvasCards(canvas, query)), [canvas, query]);
  const next = () => {
    if (matches.length === 0) return;
    const at = matches.findIndex((m) => m.id === board.selection.node);
    const target = matches[(at + 1) % matches.length];
    board.dispatch({ type: 'selectCardFromSearch', id: target.id });
    board.centerOn(target.id);
  };
  return (
    <div className={`${panel} absolute left-3 top-3 z-30 flex-wrap`}>
      <input
        aria-label={t('search')}
        placeholder={t('search')}
        value={query}
        onChange={(e) => setQuery(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            next();
          }
        }}
        className="h-8 w-40 rounded-md border border-border bg-background px-2 text-xs"
      />
      {query.trim() !== '' && <span className="px-1 text-xs text-muted-foreground">{t('searchCount', { count: matches.length })}</span>}
      <BarButton label={t('nextMatch')} onClick={next} disabled={matches.length === 0} />
      <CardList nodes={canvas.nodes} label={t('cardList')} dispatch={board.dispatch} centerOn={board.centerOn} />
      <EdgeList edges={canvas.edges} nodes={canvas.nodes} label={t('selectEdge')} selected={board.selection.edge} dispatch={board.dispatch} />
      <BarButton label={t('pasteSelection')} onClick={() => void board.pasteFromClipboard()} />
    </div>
  );
}

/** The connections as a list to choose from; built again only when the canvas changes. */
const EdgeList = memo(function EdgeList({
  edges,
  nodes,
  label,
  selected,
  dispatch,
}: {
  edges: CanvasDocument['edges'];
  nodes: readonly CanvasNode[];
  label: string;
  selected: string | null;
  dispatch: CanvasBoardState['dispatch'];
}) {
  const options = useMemo(() => {
    const byId = new Map(nodes.map((n) => [n.id, n]));
    return edges.map((edge) => (
      <option key={edge.id} value={edge.id}>
        {connectionListLabel(byId.get(edge.fromNode), byId.get(edge.toNode), edge)}
      </option>
    ));
  }, [edges, nodes]);
  if (edges.length === 0) return null;
  return (
    <select
      aria-label={label}
      value={selected ?? ''}
      onChange={(e) => dispatch({ type: 'selectEdgeFromList', id: e.target.value })}
      className="h-8 max-w-48 rounded-md border border-border bg-background px-1 text-xs"
    >
      <option value="">{label}</option>
      {options}
    </select>
  );
});

const CardList = memo(function CardList({
  nodes,
  label,
  dispatch,
  centerOn,
}: {
  nodes: readonly CanvasNode[];
  label: string;
  dispatch: CanvasBoardState['dispatch'];
  centerOn: CanvasBoardState['centerOn'];
}) {
  return (
    <select
      aria-label={label}
      disabled={nodes.length === 0}
      value=""
      onChange={(e) => {
        if (!e.target.value) return;
        dispatch({ type: 'selectCardFromSearch', id: e.target.value });
        centerOn(e.target.value);
      }}
      className="h-8 max-w-40 rounded-md border border-border bg-background px-1 text-xs"
    >
      <option value="">{label}</option>
      {nodes.map((n) => (
        <option key={n.id} value={n.id}>
          {canvasCardLabel(n, n.id)}
        </option>
      ))}
    </select>
  );
});

export function ToolRail({ board }: { board: CanvasBoardState }) {
  const t = useTranslations('Canvas');
  const adds = [
    ['addText', 'note'],
    ['addSticky', 'sticky'],
    ['addShape', 'shape'],
    ['addFile', 'file'],
    ['addLink', 'link'],
    ['addGroup', 'group'],
  ] as const;
  const tools = [
    ['selectTool', 'select'],
    ['areaTool', 'area'],
    ['penTool', 'pen'],
    ['eraserTool', 'eraser'],
  ] as const;
  return (
    <div role="toolbar" aria-orientation="vertical" aria-label={t('toolRail')} className={`${panel} absolute left-3 top-16 z-30 w-32 flex-col`}>
      {adds.map(([key, form]) => (
        <BarButton key={key} label={t(key)} onClick={() => board.add(form)} />
      ))}
      <div className="my-1 h-px w-full bg-border" />
      {tools.map(([key, tool]) => (
        <BarButton key={key} label={t(key)} pressed={board.tool === tool} onClick={() => board.setTool(tool)} />
      ))}
      <div className="my-1 h-px w-full bg-border" />
      <BarButton label={t('multiSelect')} pressed={board.selection.multi} onClick={() => board.dispatch({ type: 'toggleMulti' })} />
    </div>
  );
}

export function HistoryBar({ board }: { board: CanvasBoardState }) {
  const t = useTranslations('Canvas');
  return (
    <div role="toolbar" aria-label={t('historyBar')} className={`${panel} absolute right-3 top-3 z-30`}>
      <BarButton label={t('undo')} onClick={() => void board.runUndo()} />
      <BarButton label={t('redo')} onClick={() => void board.runRedo()} />
    </div>
  );
}

export function PenColorBar({ board }: { board: CanvasBoardState }) {
  const t = useTranslations('Canvas');
  if (board.tool !== 'pen') return null;
  return (
    <div role="toolbar" aria-label={t('penColor')} className={`${panel} absolute bottom-16 left-1/2 z-30 -translate-x-1/2`}>
      <ColorPalette value={board.penColor} onChoose={board.setPenColor} />
    </div>
  );
}

export function ZoomBar({ board }: { board: CanvasBoardState }) {
  const t = useTranslations('Canvas');
  return (
    <div role="toolbar" aria-label={t('zoomBar')} className={`${panel} absolute bottom-3 right-3 z-30`}>
      <BarButton label={t('fit')} onClick={board.fit} />
      <BarButton label={t('zoomOut')} onClick={board.zoomOut} />
      <span data-slot="canvas-zoom" className="min-w-12 px-1 text-center text-xs tabular-nums">
        {board.selection.connecting !== null ? t('chooseTarget') : `${Math.round(board.viewport.zoom * 100)}%`}
      </span>
      <BarButton label={t('zoomIn')} onClick={board.zoomIn} />
    </div>
  );
}

export function BoardAlerts({ board }: { board: CanvasBoardState }) {
  const t = useTranslations('Canvas');
  if (!board.undoConflict && !board.clipboardError) return null;
  return (
    <div className="absolute left-1/2 top-3 z-40 flex -translate-x-1/2 flex-col gap-1">
      {board.undoConflict && (
        <div role="alert" className="rounded-md border border-amber-500 bg-amber-500/15 px-3 py-1 text-xs">
          {t('undoConflict')}
        </div>
      )}
      {board.clipboardError && (
        <div role="alert" className="rounded-md border border-destructive bg-destructive/15 px-3 py-1 text-xs">
          {t('clipboardError')}
        </div>
      )}
    </div>
  );
}

export function CardToolbar({ board, card }: { board: CanvasBoardState; card: CanvasNode }) {
  const t = useTranslations('Canvas');
  const drag = board.dragPositions.get(card.id);
  const size = board.resizeSizes.get(card.id) ?? card;
  const x = drag?.x ?? card.x;
  const y = drag?.y ?? card.y;
  const v = board.viewport;
  const place = cardToolbarPlacement(
    { left: x * v.zoom + v.x, top: y * v.zoom + v.y, width: size.width * v.zoom, height: size.height * v.zoom },
    board.surface.width,
  );
  const isShape = card.type === 'text' && card.kind === 'shape';
  return (
    <div
      role="toolbar"
      aria-label={t('selectionToolbar')}
      data-slot="canvas-card-toolbar"
      className={`${panel} absolute z-30 flex-wrap`}
      style={{ left: place.centerX, top: place.y, transform: `translate(-50%, ${place.above ? '-100%' : '0'})`, maxWidth: 448 }}
      onPointerDown={(e) => e.stopPropagation()}
    >
      <BarButton label={t('connect')} onClick={board.beginConnect} pressed={board.selection.connecting === card.id} />
      <BarButton label={t('copySelection')} onClick={() => void board.copySelection()} />
      <BarButton label={t('duplicateSelected')} onClick={board.duplicate} />
      <BarButton label={t('bringToFront')} onClick={() => board.setOrder('front')} />
      <BarButton label={t('sendToBack')} onClick={() => board.setOrder('back')} />
      {isShape && (
        <ChoiceList
          prefix={t('shapeForm')}
          value={String(card.shape ?? 'rect')}
          onChoose={(shape) => board.setShape(shape as 'rect')}
          choices={[
            { value: 'rect', label: t('shapeRect') },
            { value: 'rounded', label: t('shapeRounded') },
            { value: 'ellipse', label: t('shapeEllipse') },
            { value: 'diamond', label: t('shapeDiamond') },
          ]}
        />
      )}
      <ColorPalette value={typeof card.color === 'string' ? card.color : null} onChoose={board.setColor} />
      <BarButton label={t('deleteSelected')} onClick={board.remove} className="text-destructive" />
    </div>
  );
}

export function EdgeToolbar({ board, canvas }: { board: CanvasBoardState; canvas: CanvasDocument }) {
  const t = useTranslations('Canvas');
  const edge = canvas.edges.find((e) => e.id === board.selection.edge);
  const [label, setLabel] = useState<{ id: string; text: string } | null>(null);
  if (!edge) return null;
  const text = label?.id === edge.id ? label.text : typeof edge.label === 'string' ? edge.label : '';
  const sides = [
    { value: '', label: t('edgeAuto') },
    ...CANVAS_SIDES.map((side) => ({ value: side, label: t(`edge${side[0].toUpperCase()}${side.slice(1)}`) })),
  ];
  const ends = [
    { value: '', label: t('edgeDefault') },
    { value: 'none', label: t('edgeNone') },
    { value: 'arrow', label: t('edgeArrow') },
  ];
  const value = (key: string) => (typeof edge[key] === 'string' ? (edge[key] as string) : '');
  return (
    <div
      role="toolbar"
      aria-label={t('selectionToolbar')}
      data-slot="canvas-edge-toolbar"
      className={`${panel} absolute bottom-3 left-1/2 z-30 -translate-x-1/2 flex-wrap`}
      onPointerDown={(e) => e.stopPropagation()}
    >
      <input
        aria-label={t('edgeLabel')}
        placeholder={t('edgeLabel')}
        value={text}
        onChange={(e) => {
          setLabel({ id: edge.id, text: e.target.value });
          board.setEdgeOption('label', e.target.value);
        }}
        className="h-8 w-32 rounded-md border border-border bg-background px-2 text-xs"
      />
      <ChoiceList prefix={t('edgeFromSide')} choices={sides} value={value('fromSide')} onChoose={(v) => board.setEdgeOption('fromSide', v)} />
      <ChoiceList prefix={t('edgeToSide')} choices={sides} value={value('toSide')} onChoose={(v) => board.setEdgeOption('toSide', v)} />
      <ChoiceList prefix={t('edgeFromEnd')} choices={ends} value={value('fromEnd')} onChoose={(v) => board.setEdgeOption('fromEnd', v)} />
      <ChoiceList prefix={t('edgeToEnd')} choices={ends} value={value('toEnd')} onChoose={(v) => board.setEdgeOption('toEnd', v)} />
      <ChoiceList
        prefix={t('edgeLineStyle')}
        choices={[
          { value: '', label: t('edgeCurve') },
          { value: 'straight', label: t('edgeStraight') },
        ]}
        value={value('lineStyle')}
        onChoose={(v) => board.setEdgeOption('lineStyle', v)}
      />
      <ColorPalette value={typeof edge.color === 'string' ? edge.color : null} onChoose={board.setColor} />
      <BarButton label={t('deleteSelected')} onClick={board.remove} className="text-destructive" />
    </div>
  );
}

/** The minimap: every card and the visible area; a click centres the view on that point. */
export function Minimap({ board, canvas }: { board: CanvasBoardState; canvas: CanvasDocument }) {
  return <MinimapView nodes={canvas.nodes} viewport={board.viewport} surface={board.surface} setViewport={board.setViewport} />;
}

const MinimapView = memo(function MinimapView({
  nodes,
  viewport: v,
  surface,
  setViewport,
}: {
  nodes: readonly CanvasNode[];
  viewport: CanvasBoardState['viewport'];
  surface: CanvasBoardState['surface'];
  setViewport: CanvasBoardState['setViewport'];
}) {
  const t = useTranslations('Canvas');
  // The cards' rectangles stay the same elements while only the view moves.
  const cards = useMemo(
    () =>
      nodes.map((n) => (
        <rect key={n.id} x={n.x} y={n.y} width={n.width} height={n.height} opacity={0.5} fill={resolveCanvasColor(n.color) ?? 'var(--color-foreground, #e5e5e5)'} />
      )),
    [nodes],
  );
  if (surface.width <= 0 || surface.height <= 0) return null;
  const visible: CanvasRect = { x: -v.x / v.zoom, y: -v.y / v.zoom, width: surface.width / v.zoom, height: surface.height / v.zoom };
  const bounds = overviewBounds(nodes, visible);
  const centreOn = (p: CanvasPoint) =>
    setViewport({ zoom: v.zoom, x: surface.width / 2 - p.x * v.zoom, y: surface.height / 2 - p.y * v.zoom });
  return (
    <button
      type="button"
      aria-label={t('overview')}
      data-slot="canvas-minimap"
      className="absolute bottom-3 left-3 z-30 hidden h-24 w-40 overflow-hidden rounded-md border border-border bg-popover/90 sm:block"
      onPointerDown={(e) => e.stopPropagation()}
      onClick={(e) => {
        const rect = e.currentTarget.getBoundingClientRect();
        if (e.detail === 0 || rect.width === 0) {
          centreOn({ x: bounds.x + bounds.width / 2, y: bounds.y + bounds.height / 2 });
          return;
        }
        centreOn({
          x: bounds.x + ((e.clientX - rect.left) / rect.width) * bounds.width,
          y: bounds.y + ((e.clientY - rect.top) / rect.height) * bounds.height,
        });
      }}
    >
      <svg className="h-full w-full" viewBox={`${bounds.x} ${bounds.y} ${bounds.width} ${bounds.height}`} preserveAspectRatio="none" aria-hidden>
        {cards}
        <rect x={visible.x} y={visible.y} width={visible.width} height={visible.height} fill="none" stroke="var(--color-primary, #6366f1)" strokeWidth={Math.max(bounds.width, bounds.height) / 150} />
      </svg>
    </button>
  );
});
