import { forceCollide, forceLink, forceManyBody, forceCenter, forceSimulation, type Simulation, type SimulationLinkDatum, type SimulationNodeDatum } from 'd3-force';
import { useEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { GRAPH_COLORS, type DocGraph, type GraphColor } from './graph';

// The interactive graph: a force simulation from the given starting layout,
// wheel zoom, panning, dragging nodes (which pins them while held) and a click
// that opens a node when the pointer hardly moved.

export const MIN_SCALE = 0.35;
export const MAX_SCALE = 4;
/** Total pointer travel (in graph units) up to which a press on a node is a click. */
export const CLICK_SLOP = 3;

interface SimNode extends SimulationNodeDatum {
  id: string;
  label: string;
  r: number;
  color: GraphColor;
}

type SimLink = SimulationLinkDatum<SimNode>;

interface View {
  scale: number;
  x: number;
  y: number;
}

const clamp = (value: number, min: number, max: number) => Math.min(max, Math.max(min, value));

export interface DocGraphViewProps {
  graph: DocGraph;
  /** The open document's node id. */
  activeId?: string | null;
  onOpen(id: string): void;
  className?: string;
}

type Press = { kind: 'pan'; lastX: number; lastY: number } | { kind: 'node'; node: SimNode; lastX: number; lastY: number; travelled: number };

export function DocGraphView({ graph, activeId = null, onOpen, className }: DocGraphViewProps) {
  const { width, height } = graph;
  const svgRef = useRef<SVGSVGElement>(null);
  const simRef = useRef<Simulation<SimNode, SimLink> | null>(null);
  const nodesRef = useRef<SimNode[]>([]);
  const linksRef = useRef<SimLink[]>([]);
  const pressRef = useRef<Press | null>(null);
  const [, setTick] = useState(0);
  const [view, setView] = useState<View>({ scale: 1, x: 0, y: 0 });
  const viewRef = useRef(view);
  viewRef.current = view;
  const [hovered, setHovered] = useState<string | null>(null);
  const onOpenRef = useRef(onOpen);
  onOpenRef.current = onOpen;
  const lineEls = useRef<(SVGLineElement | null)[]>([]);
  const nodeEls = useRef<(SVGGElement | null)[]>([]);

  /** Moves the drawn nodes and edges to the simulation's positions without rendering again. */
  const paint = () => {
    const nodes = nodesRef.current;
    for (let i = 0; i < nodes.length; i += 1) nodeEls.current[i]?.setAttribute('transform', `translate(${nodes[i].x ?? 0} ${nodes[i].y ?? 0})`);
    const links = linksRef.current;
    for (let i = 0; i < links.length; i += 1) {
      const line = lineEls.current[i];
      if (!line) continue;
      const s = links[i].source as SimNode;
      const t = links[i].target as SimNode;
      line.setAttribute('x1', String(s.x ?? 0));
      line.setAttribute('y1', String(s.y ?? 0));
      line.setAttribute('x2', String(t.x ?? 0));
      line.setAttribute('y2', String(t.y ?? 0));
    }
  };

  // The simulation restarts only when the set of nodes and edges changes.
  const identity = useMemo(
    () => JSON.stringify([graph.nodes.map((n) => [n.id, n.r, n.color]), graph.edges.map((e) => [e.from, e.to])]),
    [graph.nodes, graph.edges],
  );

  useEffect(() => {
    const previous = new Map(nodesRef.current.map((n) => [n.id, n]));
    const nodes: SimNode[] = graph.nodes.map((n) => {
      const old = previous.get(n.id);
      return {
        id: n.id,
        label: n.label,
        r: n.r,
        color: n.color,
        x: old?.x ?? (Number.isFinite(n.x) ? n.x : width / 2),
        y: old?.y ?? (Number.isFinite(n.y) ? n.y : height / 2),
        vx: old?.vx,
        vy: old?.vy,
      };
    });
    const ids = new Set(nodes.map((n) => n.id));
    const links: SimLink[] = graph.edges.filter((e) => ids.has(e.from) && ids.has(e.to)).map((e) => ({ source: e.from, target: e.to }));
    nodesRef.current = nodes;
    linksRef.current = links;
    const side = Math.min(width, height);
    simRef.current?.stop();
    const sim = forceSimulation<SimNode, SimLink>(nodes)
      .force('link', forceLink<SimNode, SimLink>(links).id((n) => n.id).distance(side / 3.4).strength(0.6))
      .force('charge', forceManyBody<SimNode>().strength(-side / 2.2))
      .force('center', forceCenter(width / 2, height / 2))
      .force('collide', forceCollide<SimNode>((n) => n.r + 12))
      .on('tick', paint);
    simRef.current = sim;
    setTick((t) => t + 1);
    return () => {
      sim.stop();
    };
  }, [identity, width, height]);

  /** Pointer position in view-box units. */
  const toViewBox = (clientX: number, clientY: number) => {
    const rect = svgRef.current?.getBoundingClientRect();
    const fx = rect && rect.width > 0 ? width / rect.width : 1;
    const fy = rect && rect.height > 0 ? height / rect.height : 1;
    return { x: (clientX - (rect?.left ?? 0)) * fx, y: (clientY - (rect?.top ?? 0)) * fy };
  };
  const toGraph = (p: { x: number; y: number }) => ({ x: (p.x - viewRef.current.x) / viewRef.current.scale, y: (p.y - viewRef.current.y) / viewRef.current.scale });

  // Wheel zoom around the pointer; the page itself does not scroll.
  useEffect(() => {
    const svg = svgRef.current;
    if (!svg) return;
    const onWheel = (event: WheelEvent) => {
      event.preventDefault();
      const p = toViewBox(event.clientX, event.clientY);
      setView((v) => {
        const scale = clamp(v.scale * Math.exp(-event.deltaY * 0.002), MIN_SCALE, MAX_SCALE);
        const gx = (p.x - v.x) / v.scale;
        const gy = (p.y - v.y) / v.scale;
        return { scale, x: p.x - gx * scale, y: p.y - gy * scale };
      });
    };
    svg.addEventListener('wheel', onWheel, { passive: false });
    return () => svg.removeEventListener('wheel', onWheel);
  }, [width, height]);

  const onPointerMove = (event: ReactPointerEvent) => {
    const press = pressRef.current;
    if (!press) return;
    const p = toViewBox(event.clientX, event.clientY);
    const dx = p.x - press.lastX;
    const dy = p.y - press.lastY;
    press.lastX = p.x;
    press.lastY = p.y;
    if (press.kind === 'pan') {
      setView((v) => ({ ...v, x: v.x + dx, y: v.y + dy }));
      return;
    }
    press.travelled += Math.hypot(dx, dy) / viewRef.current.scale;
    const g = toGraph(p);
    press.node.fx = g.x;
    press.node.fy = g.y;
    press.node.x = g.x;
    press.node.y = g.y;
    paint();
  };

  const endPress = (event: ReactPointerEvent, cancelled = false) => {
    const press = pressRef.current;
    pressRef.current = null;
    if (!press || press.kind !== 'node') return;
    onPointerMove(event);
    press.node.fx = null;
    press.node.fy = null;
    simRef.current?.alphaTarget(0);
    if (!cancelled && press.travelled <= CLICK_SLOP) onOpenRef.current(press.node.id);
  };

  const pressNode = (event: ReactPointerEvent, node: SimNode) => {
    event.stopPropagation();
    const p = toViewBox(event.clientX, event.clientY);
    svgRef.current?.setPointerCapture?.(event.pointerId);
    pressRef.current = { kind: 'node', node, lastX: p.x, lastY: p.y, travelled: 0 };
    const g = toGraph(p);
    node.fx = g.x;
    node.fy = g.y;
    simRef.current?.alphaTarget(0.3).restart();
  };

  const pressBackground = (event: ReactPointerEvent) => {
    const p = toViewBox(event.clientX, event.clientY);
    svgRef.current?.setPointerCapture?.(event.pointerId);
    pressRef.current = { kind: 'pan', lastX: p.x, lastY: p.y };
  };

  const nodes = nodesRef.current;
  const links = linksRef.current;
  lineEls.current.length = links.length;
  nodeEls.current.length = nodes.length;
  const neighbours = useMemo(() => {
    if (!hovered) return null;
    const set = new Set([hovered]);
    for (const link of links) {
      const s = (link.source as SimNode).id ?? link.source;
      const t = (link.target as SimNode).id ?? link.target;
      if (s === hovered) set.add(t as string);
      if (t === hovered) set.add(s as string);
    }
    return set;
  }, [hovered, links]);

  return (
    <svg
      ref={svgRef}
      width={width}
      height={height}
      viewBox={`0 0 ${width} ${height}`}
      className={className}
      data-slot="doc-graph"
      style={{ touchAction: 'none', userSelect: 'none' }}
      onPointerDown={pressBackground}
      onPointerMove={onPointerMove}
      onPointerUp={(event) => endPress(event)}
      onPointerCancel={(event) => endPress(event, true)}
    >
      <g transform={`translate(${view.x} ${view.y}) scale(${view.scale})`}>
        {links.map((link, i) => {
          const s = link.source as SimNode;
          const t = link.target as SimNode;
          const both = neighbours !== null && neighbours.has(s.id) && neighbours.has(t.id) && (s.id === hovered || t.id === hovered);
          return (
            <line
              key={i}
              ref={(el) => {
                lineEls.current[i] = el;
              }}
              x1={s.x}
              y1={s.y}
              x2={t.x}
              y2={t.y}
              stroke={both ? 'var(--primary)' : 'var(--muted-foreground)'}
              strokeWidth={both ? 1.4 : 1}
              strokeOpacity={neighbours === null ? 0.55 : both ? 0.55 : 0.12}
            />
          );
        })}
        {nodes.map((node, i) => {
          const isHovered = node.id === hovered;
          const isActive = node.id === activeId;
          const dimmed = neighbours !== null && !neighbours.has(node.id);
          return (
            <g
              key={node.id}
              ref={(el) => {
                nodeEls.current[i] = el;
              }}
              data-node={node.id}
              transform={`translate(${node.x ?? 0} ${node.y ?? 0})`}
              opacity={dimmed ? 0.25 : 1}
              style={{ cursor: 'pointer' }}
              onPointerDown={(event) => pressNode(event, node)}
              onPointerEnter={() => setHovered(node.id)}
              onPointerLeave={() => setHovered((h) => (h === node.id ? null : h))}
            >
              <circle
                r={node.r + (isHovered ? 1.5 : 0)}
                fill={isActive ? GRAPH_COLORS.accent : GRAPH_COLORS[node.color]}
                stroke={isActive ? 'var(--foreground)' : 'none'}
                strokeWidth={isActive ? 2 : 0}
              />
              <text
                y={node.r + 11}
                textAnchor="middle"
                fontFamily="ui-monospace, SFMono-Regular, Menlo, monospace"
                fontSize={isHovered ? 9.5 : 8.5}
                fill={isHovered || (neighbours?.has(node.id) ?? false) ? 'var(--foreground)' : 'var(--muted-foreground)'}
              >
                {node.label}
              </text>
            </g>
          );
        })}
      </g>
    </svg>
  );
}
