// The drag controller of lanes of cards (board columns, sprint lanes, roadmap rows) on dnd-kit.
import {
  closestCorners,
  PointerSensor,
  pointerWithin,
  rectIntersection,
  useSensor,
  useSensors,
  type CollisionDetection,
  type DragEndEvent,
  type DragOverEvent,
  type DragStartEvent,
  type UniqueIdentifier,
} from '@dnd-kit/core';
import { useCallback, useMemo, useRef, useState } from 'react';
import { commitOf, dropLanes, hoverLanes, type LaneCommit, type Lanes } from './lanes';

/** Given the dragged id and the id under the pointer: a lane to use, undefined for the default, null to refuse. */
export type TargetResolver = (activeId: string, overId: string) => string | null | undefined;

export const DRAG_START_DISTANCE = 6;

/**
 * What lies under the dragged card: the lane or card under the pointer (a card before its lane),
 * else what the card's rectangle intersects, else the closest by corners.
 */
export function laneCollision(laneIds: ReadonlySet<string>): CollisionDetection {
  return (args) => {
    const underPointer = pointerWithin(args);
    if (underPointer.length) {
      const card = underPointer.find((collision) => !laneIds.has(String(collision.id)));
      return [card ?? underPointer[0]];
    }
    const intersecting = rectIntersection(args);
    if (intersecting.length) return intersecting;
    return closestCorners(args);
  };
}

export interface DragLanes {
  lanes: Lanes;
  activeId: string | null;
  sensors: ReturnType<typeof useSensors>;
  collisionDetection: CollisionDetection;
  onDragStart(event: DragStartEvent): void;
  onDragOver(event: DragOverEvent): void;
  onDragEnd(event: DragEndEvent): void;
  onDragCancel(): void;
}

export function useDragLanes(laneIds: readonly string[], itemsByLane: Lanes, onCommit: (commit: LaneCommit) => void, resolveTarget?: TargetResolver): DragLanes {
  const [working, setWorking] = useState<Lanes | null>(null);
  const [activeId, setActiveId] = useState<string | null>(null);
  const workingRef = useRef<Lanes | null>(null);
  const given = useRef(itemsByLane);
  given.current = itemsByLane;
  const laneSet = useMemo(() => new Set(laneIds), [laneIds]);
  const sensors = useSensors(useSensor(PointerSensor, { activationConstraint: { distance: DRAG_START_DISTANCE } }));
  const collisionDetection = useMemo(() => laneCollision(laneSet), [laneSet]);

  const update = (next: Lanes | null) => {
    workingRef.current = next;
    setWorking(next);
  };

  const onDragStart = useCallback((event: DragStartEvent) => {
    setActiveId(String(event.active.id));
    update({ ...given.current });
  }, []);

  const onDragOver = useCallback(
    ({ active, over }: DragOverEvent) => {
      const current = workingRef.current;
      if (!over || !current) return;
      const id = String(active.id);
      const overId = String(over.id as UniqueIdentifier);
      const resolved = resolveTarget?.(id, overId);
      if (resolved === null) return;
      const dragged = active.rect.current.translated;
      const below = !!dragged && dragged.top > over.rect.top + over.rect.height / 2;
      const next = hoverLanes(current, id, { overId, overIsLane: laneSet.has(overId), ...(resolved !== undefined ? { resolvedLane: resolved } : {}), below });
      if (next !== current) update(next);
    },
    [laneSet, resolveTarget],
  );

  const onDragEnd = useCallback(
    ({ active, over }: DragEndEvent) => {
      const current = workingRef.current;
      const id = String(active.id);
      update(null);
      setActiveId(null);
      if (!current) return;
      const final = dropLanes(current, id, over && !laneSet.has(String(over.id)) ? String(over.id) : null);
      const commit = commitOf(given.current, final, id);
      if (commit) onCommit(commit);
    },
    [laneSet, onCommit],
  );

  const onDragCancel = useCallback(() => {
    update(null);
    setActiveId(null);
  }, []);

  return { lanes: working ?? itemsByLane, activeId, sensors, collisionDetection, onDragStart, onDragOver, onDragEnd, onDragCancel };
}
