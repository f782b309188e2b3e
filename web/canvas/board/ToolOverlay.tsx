import { useRef, useState } from 'react';
import { useTranslations } from 'use-intl';
import { resolveCanvasColor, type CanvasPoint } from '../../app/canvas/format';
import { ERASER_RADIUS, PEN_MIN_DISTANCE, overlayWheel, toBoard } from './rules';
import type { CanvasBoardState } from './use-canvas-board';

type Gesture = { pointerId: number; start: CanvasPoint; moved: boolean };

/** The pen, eraser and area tools: a layer over the cards that takes all pointer input. */
export function ToolOverlay({ board }: { board: CanvasBoardState }) {
  const t = useTranslations('Canvas');
  const { tool, viewport } = board;
  const gesture = useRef<Gesture | null>(null);
  const [stroke, setStroke] = useState<CanvasPoint[]>([]);
  const strokeRef = useRef<CanvasPoint[]>([]);
  const [area, setArea] = useState<{ from: CanvasPoint; to: CanvasPoint } | null>(null);
  const [pointer, setPointer] = useState<CanvasPoint | null>(null);
  if (tool === 'select') return null;

  const local = (e: React.PointerEvent | React.WheelEvent): CanvasPoint => {
    const rect = (e.currentTarget as HTMLElement).getBoundingClientRect();
    return { x: e.clientX - rect.left, y: e.clientY - rect.top };
  };
  const label = tool === 'pen' ? t('penToolOn') : tool === 'eraser' ? t('eraserToolOn') : t('areaToolOn');
  const end = () => {
    const g = gesture.current;
    gesture.current = null;
    if (!g) return;
    if (tool === 'pen') {
      if (strokeRef.current.length > 1) board.commitStroke(strokeRef.current);
      strokeRef.current = [];
      setStroke([]);
    } else if (tool === 'area' && area) {
      const a = toBoard(viewport, area.from.x, area.from.y);
      const b = toBoard(viewport, area.to.x, area.to.y);
      if (!g.moved) board.selectAtPoint(a);
      else board.selectInRect({ x: a.x, y: a.y, width: b.x - a.x, height: b.y - a.y });
      setArea(null);
    }
  };
  const colour = resolveCanvasColor(board.penColor) ?? 'var(--color-foreground, #e5e5e5)';
  return (
    <div
      role="application"
      aria-label={label}
      data-slot="canvas-tool-overlay"
      className="absolute inset-0 z-20 touch-none"
      style={{ cursor: tool === 'eraser' ? 'none' : 'crosshair' }}
      onPointerDown={(e) => {
        if (gesture.current || (e.pointerType === 'mouse' && e.button !== 0)) return;
        e.currentTarget.setPointerCapture?.(e.pointerId);
        const p = local(e);
        gesture.current = { pointerId: e.pointerId, start: p, moved: false };
        if (tool === 'pen') {
          strokeRef.current = [toBoard(viewport, p.x, p.y)];
          setStroke(strokeRef.current);
        } else if (tool === 'eraser') {
          board.eraseAt(toBoard(viewport, p.x, p.y), ERASER_RADIUS / viewport.zoom);
        } else {
          setArea({ from: p, to: p });
        }
      }}
      onPointerMove={(e) => {
        const p = local(e);
        setPointer(p);
        const g = gesture.current;
        if (!g || g.pointerId !== e.pointerId) return;
        if (p.x !== g.start.x || p.y !== g.start.y) g.moved = true;
        if (tool === 'pen') {
          const last = strokeRef.current[strokeRef.current.length - 1];
          const point = toBoard(viewport, p.x, p.y);
          if (last && Math.hypot(point.x - last.x, point.y - last.y) * viewport.zoom < PEN_MIN_DISTANCE) return;
          strokeRef.current = [...strokeRef.current, point];
          setStroke(strokeRef.current);
        } else if (tool === 'eraser') {
          board.eraseAt(toBoard(viewport, p.x, p.y), ERASER_RADIUS / viewport.zoom);
        } else {
          setArea((a) => (a ? { ...a, to: p } : a));
        }
      }}
      onPointerUp={(e) => gesture.current?.pointerId === e.pointerId && end()}
      onPointerCancel={(e) => gesture.current?.pointerId === e.pointerId && end()}
      onPointerLeave={() => setPointer(null)}
      onWheel={(e) => {
        const action = overlayWheel(e.deltaX, e.deltaY, e.ctrlKey || e.metaKey);
        if ('zoom' in action) board.zoomAt(local(e), action.zoom);
        else board.panBy(action.pan.x, action.pan.y);
      }}
    >
      <svg className="pointer-events-none absolute inset-0 h-full w-full" aria-hidden>
        {stroke.length > 0 && (
          <polyline
            points={stroke.map((p) => `${p.x * viewport.zoom + viewport.x},${p.y * viewport.zoom + viewport.y}`).join(' ')}
            fill="none"
            stroke={colour}
            strokeWidth={4 * viewport.zoom}
            strokeLinecap="round"
            strokeLinejoin="round"
          />
        )}
        {area && (
          <rect
            data-slot="canvas-area"
            x={Math.min(area.from.x, area.to.x)}
            y={Math.min(area.from.y, area.to.y)}
            width={Math.abs(area.to.x - area.from.x)}
            height={Math.abs(area.to.y - area.from.y)}
            fill="color-mix(in srgb, var(--color-primary, #6366f1) 12%, transparent)"
            stroke="var(--color-primary, #6366f1)"
          />
        )}
        {tool === 'eraser' && pointer && <circle cx={pointer.x} cy={pointer.y} r={12} fill="none" stroke="var(--color-foreground, #e5e5e5)" />}
      </svg>
    </div>
  );
}
