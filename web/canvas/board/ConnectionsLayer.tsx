import { memo } from 'react';
import { resolveCanvasColor, type CanvasEdge } from '../../app/canvas/format';
import { routeCanvasEdge, type CanvasRect } from '../../app/canvas/geometry';
import { edgeHitWidth } from './rules';

export interface ConnectionsLayerProps {
  edges: readonly CanvasEdge[];
  cards: ReadonlyMap<string, CanvasRect>;
  selectedEdge: string | null;
  touch: boolean;
  zoom: number;
  /** When given, only connections whose cards' bounds reach this board rectangle are drawn. */
  visible: CanvasRect | null;
  /** The cards' highest stacking order: the connections are drawn above it. */
  above: number;
  onSelect: (id: string) => void;
}

// The band that takes presses leaves this much of each end free (board units), over the handles.
const END_CLEARANCE = 14;

/**
 * The band's dashes: none at the ends, so that the cards' handles under them stay reachable. `path`
 * is a route's path data, a line or one cubic curve; its length is estimated (for a curve, the mean
 * of its chord and its control polygon), as the dashes are laid out against that length.
 */
export function bandDashes(path: string): { length: number; dashes: string } | null {
  const n = (path.match(/-?\d+(?:\.\d+)?(?:e-?\d+)?/gi) ?? []).map(Number);
  const points: { x: number; y: number }[] = [];
  for (let i = 0; i + 1 < n.length; i += 2) points.push({ x: n[i], y: n[i + 1] });
  if (points.length < 2) return null;
  const distance = (a: { x: number; y: number }, b: { x: number; y: number }) => Math.hypot(b.x - a.x, b.y - a.y);
  const chord = distance(points[0], points[points.length - 1]);
  let polygon = 0;
  for (let i = 1; i < points.length; i++) polygon += distance(points[i - 1], points[i]);
  const length = (chord + polygon) / 2;
  if (length <= 3 * END_CLEARANCE) return null;
  return { length, dashes: `0 ${END_CLEARANCE} ${length - 2 * END_CLEARANCE} ${END_CLEARANCE}` };
}

function reaches(a: CanvasRect, b: CanvasRect, area: CanvasRect): boolean {
  const left = Math.min(a.x, b.x);
  const top = Math.min(a.y, b.y);
  const right = Math.max(a.x + a.width, b.x + b.width);
  const bottom = Math.max(a.y + a.height, b.y + b.height);
  return right >= area.x && left <= area.x + area.width && bottom >= area.y && top <= area.y + area.height;
}

interface EdgeViewProps {
  edge: CanvasEdge;
  from: CanvasRect;
  to: CanvasRect;
  selected: boolean;
  hit: number;
  onSelect: (id: string) => void;
}

/** One connection; drawn again only when it or one of its two cards changed. */
const EdgeView = memo(function EdgeView({ edge, from, to, selected, hit, onSelect }: EdgeViewProps) {
  const route = routeCanvasEdge(edge, from, to);
  const heads = [route.fromArrow, route.toArrow].filter((head) => head !== null).map((head) => head.map((p) => `${p.x},${p.y}`).join(' '));
  const label = typeof edge.label === 'string' && edge.label !== '' ? route.label : null;
  const colour = resolveCanvasColor(edge.color) ?? 'var(--color-foreground, #e5e5e5)';
  const band = bandDashes(route.path);
  return (
    <g data-edge-id={edge.id}>
      <path d={route.path} fill="none" stroke={colour} strokeWidth={selected ? 4 : 2} strokeLinecap="round" />
      {heads.map((points, i) => (
        <polygon key={i} points={points} fill={colour} />
      ))}
      {label && (
        <text x={label.x} y={label.y - 6} fontSize={12} textAnchor="middle" fill={colour}>
          {edge.label as string}
        </text>
      )}
      <path
        d={route.path}
        fill="none"
        stroke="transparent"
        strokeWidth={hit}
        pathLength={band?.length}
        strokeDasharray={band?.dashes}
        className="canvas-edge-band"
        style={{ pointerEvents: 'stroke', cursor: 'pointer' }}
        onPointerDown={(e) => {
          e.stopPropagation();
          onSelect(edge.id);
        }}
      />
    </g>
  );
});

/**
 * The connections, drawn inside the graph view's viewport so that panning and
 * zooming move them with the cards without drawing them again. Widths are in
 * board units.
 */
function ConnectionsLayerView({ edges, cards, selectedEdge, touch, zoom, visible, above, onSelect }: ConnectionsLayerProps) {
  const hit = edgeHitWidth(touch, zoom);
  return (
    <svg className="canvas-connections pointer-events-none absolute left-0 top-0 overflow-visible" width={1} height={1} style={{ zIndex: above + 1 }} aria-hidden>
      {edges.map((edge) => {
        const from = cards.get(edge.fromNode);
        const to = cards.get(edge.toNode);
        if (!from || !to || (visible && !reaches(from, to, visible))) return null;
        return <EdgeView key={edge.id} edge={edge} from={from} to={to} selected={edge.id === selectedEdge} hit={hit} onSelect={onSelect} />;
      })}
    </svg>
  );
}

export const ConnectionsLayer = memo(ConnectionsLayerView);
