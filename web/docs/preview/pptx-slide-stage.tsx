import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import type { ShapeBounds, SlideShape } from '../pptx/session';
import { shapeKey } from './pptx-keys';
import { PptxSlideImage } from './pptx-slide-image';
import { MIN_SHAPE_PX, slideViewBox } from './pptx-svg';

export type Corner = 'nw' | 'ne' | 'sw' | 'se';
const CORNERS: Corner[] = ['nw', 'ne', 'sw', 'se'];
const HANDLE_PX = 8;

/** Bounds after dragging by (dx, dy): a move, or a resize by one corner that never goes below the smallest size. */
export function draggedBounds(start: ShapeBounds, mode: 'move' | Corner, dx: number, dy: number): ShapeBounds {
  if (mode === 'move') return { ...start, x: start.x + dx, y: start.y + dy };
  let { x, y, width, height } = start;
  if (mode === 'nw' || mode === 'sw') {
    x = Math.min(start.x + dx, start.x + start.width - MIN_SHAPE_PX);
    width = start.x + start.width - x;
  } else {
    width = Math.max(MIN_SHAPE_PX, start.width + dx);
  }
  if (mode === 'nw' || mode === 'ne') {
    y = Math.min(start.y + dy, start.y + start.height - MIN_SHAPE_PX);
    height = start.y + start.height - y;
  } else {
    height = Math.max(MIN_SHAPE_PX, start.height + dy);
  }
  return { x, y, width, height };
}

const sameWholePixels = (a: ShapeBounds, b: ShapeBounds) =>
  Math.round(a.x) === Math.round(b.x) &&
  Math.round(a.y) === Math.round(b.y) &&
  Math.round(a.width) === Math.round(b.width) &&
  Math.round(a.height) === Math.round(b.height);

interface Drag {
  pointerId: number;
  mode: 'move' | Corner;
  shape: SlideShape;
  startX: number;
  startY: number;
  startBounds: ShapeBounds;
}

export interface PptxSlideStageProps {
  svg: string;
  editable: boolean;
  shapes: SlideShape[];
  selectedShape?: SlideShape;
  busy: boolean;
  onSelectShape(shape: SlideShape | undefined): void;
  onTransformCommit(shape: SlideShape, bounds: ShapeBounds): void;
  alt?: string;
}

/** The slide on white; in edit mode an overlay to select, move and resize shapes. */
export function PptxSlideStage({ svg, editable, shapes, selectedShape, busy, onSelectShape, onTransformCommit, alt = '' }: PptxSlideStageProps) {
  const viewBox = slideViewBox(svg);
  const overlayRef = useRef<SVGSVGElement>(null);
  const dragRef = useRef<Drag | null>(null);
  const [dragBounds, setDragBounds] = useState<ShapeBounds>();
  const commitRef = useRef(onTransformCommit);
  commitRef.current = onTransformCommit;

  /** A pointer position in slide units. */
  const toSlide = (clientX: number, clientY: number): { x: number; y: number } => {
    const overlay = overlayRef.current;
    const matrix = overlay?.getScreenCTM?.();
    if (overlay && matrix && typeof overlay.createSVGPoint === 'function') {
      const point = overlay.createSVGPoint();
      point.x = clientX;
      point.y = clientY;
      const local = point.matrixTransform(matrix.inverse());
      return { x: local.x, y: local.y };
    }
    const [minX, minY, width, height] = viewBox.split(/[\s,]+/).map(Number);
    const rect = overlay?.getBoundingClientRect();
    const scaleX = rect && rect.width > 0 ? width / rect.width : 1;
    const scaleY = rect && rect.height > 0 ? height / rect.height : 1;
    return { x: minX + (clientX - (rect?.left ?? 0)) * scaleX, y: minY + (clientY - (rect?.top ?? 0)) * scaleY };
  };

  useEffect(() => {
    const abandon = () => {
      dragRef.current = null;
      setDragBounds(undefined);
    };
    const move = (event: PointerEvent) => {
      const drag = dragRef.current;
      if (!drag || event.pointerId !== drag.pointerId) return;
      const point = toSlide(event.clientX, event.clientY);
      setDragBounds(draggedBounds(drag.startBounds, drag.mode, point.x - drag.startX, point.y - drag.startY));
    };
    const up = (event: PointerEvent) => {
      const drag = dragRef.current;
      if (!drag || event.pointerId !== drag.pointerId) return;
      const point = toSlide(event.clientX, event.clientY);
      const bounds = draggedBounds(drag.startBounds, drag.mode, point.x - drag.startX, point.y - drag.startY);
      abandon();
      if (!sameWholePixels(bounds, drag.startBounds)) commitRef.current(drag.shape, bounds);
    };
    const cancel = (event: PointerEvent) => {
      if (dragRef.current && event.pointerId === dragRef.current.pointerId) abandon();
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
    window.addEventListener('pointercancel', cancel);
    window.addEventListener('blur', abandon);
    return () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      window.removeEventListener('pointercancel', cancel);
      window.removeEventListener('blur', abandon);
    };
  });

  const startDrag = (event: ReactPointerEvent, shape: SlideShape, mode: 'move' | Corner) => {
    if (!shape.bounds) return;
    const point = toSlide(event.clientX, event.clientY);
    dragRef.current = { pointerId: event.pointerId, mode, shape, startX: point.x, startY: point.y, startBounds: shape.bounds };
  };

  const selectedKey = selectedShape ? shapeKey(selectedShape.handle) : undefined;
  const outline = dragBounds ?? selectedShape?.bounds;
  const showHandles = selectedShape?.editableTransform && selectedShape.bounds && !busy;
  const corners = (bounds: ShapeBounds): Record<Corner, [number, number]> => ({
    nw: [bounds.x, bounds.y],
    ne: [bounds.x + bounds.width, bounds.y],
    sw: [bounds.x, bounds.y + bounds.height],
    se: [bounds.x + bounds.width, bounds.y + bounds.height],
  });

  return (
    <div className="relative h-full w-full bg-white" data-testid="pptx-stage">
      <PptxSlideImage svg={svg} alt={alt} className="block h-full w-full select-none" />
      {editable && (
        <svg ref={overlayRef} viewBox={viewBox} className="absolute inset-0 h-full w-full touch-none" data-testid="pptx-overlay">
          {shapes.map((shape) =>
            shape.bounds ? (
              <rect
                key={shapeKey(shape.handle)}
                data-shape={shape.id}
                x={shape.bounds.x}
                y={shape.bounds.y}
                width={shape.bounds.width}
                height={shape.bounds.height}
                fill="transparent"
                className="cursor-pointer"
                onPointerDown={(event) => {
                  if (busy) return;
                  event.preventDefault();
                  onSelectShape(shape);
                  if (shape.editableTransform) startDrag(event, shape, 'move');
                }}
              />
            ) : null,
          )}
          {outline && selectedKey && (
            <rect
              data-testid="pptx-selection"
              x={outline.x}
              y={outline.y}
              width={outline.width}
              height={outline.height}
              fill="none"
              stroke="#2563eb"
              strokeWidth={1.5}
              strokeDasharray="4 3"
              pointerEvents="none"
            />
          )}
          {showHandles &&
            selectedShape.bounds &&
            CORNERS.map((corner) => {
              const [cx, cy] = corners(dragBounds ?? selectedShape.bounds!)[corner];
              return (
                <rect
                  key={corner}
                  data-handle={corner}
                  x={cx - HANDLE_PX / 2}
                  y={cy - HANDLE_PX / 2}
                  width={HANDLE_PX}
                  height={HANDLE_PX}
                  fill="#ffffff"
                  stroke="#2563eb"
                  className={corner === 'nw' || corner === 'se' ? 'cursor-nwse-resize' : 'cursor-nesw-resize'}
                  onPointerDown={(event) => {
                    event.preventDefault();
                    event.stopPropagation();
                    startDrag(event, selectedShape, corner);
                  }}
                />
              );
            })}
        </svg>
      )}
    </div>
  );
}
