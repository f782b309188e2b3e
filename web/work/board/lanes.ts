// The lane moves of the drag controller, apart from the pointer: where a card goes while it hovers,
// where it lands on drop, and what a drop commits.

export type Lanes = Readonly<Record<string, readonly string[]>>;

export interface LaneCommit {
  id: string;
  fromLane: string;
  toLane: string;
  order: string[];
}

export const laneOf = (lanes: Lanes, itemId: string): string | undefined =>
  Object.keys(lanes).find((lane) => lanes[lane].includes(itemId));

export interface HoverTarget {
  /** The lane or card under the pointer. */
  overId: string;
  overIsLane: boolean;
  /** A lane chosen by the caller's resolver, when it chose one. */
  resolvedLane?: string;
  /** The dragged card's top edge lies below the hovered card's vertical middle. */
  below: boolean;
}

/** The working lanes after hovering: a card entering another lane is inserted at its place there. */
export function hoverLanes(lanes: Lanes, activeId: string, target: HoverTarget): Lanes {
  const source = laneOf(lanes, activeId);
  const destination = target.resolvedLane ?? (target.overIsLane ? target.overId : laneOf(lanes, target.overId));
  if (source === undefined || destination === undefined || !(destination in lanes) || source === destination) return lanes;
  const remaining = lanes[destination].filter((id) => id !== activeId);
  const at = target.overIsLane ? -1 : remaining.indexOf(target.overId);
  const inserted = [...remaining];
  if (at < 0) inserted.push(activeId);
  else inserted.splice(target.below ? at + 1 : at, 0, activeId);
  return { ...lanes, [source]: lanes[source].filter((id) => id !== activeId), [destination]: inserted };
}

/** The working lanes on drop: over another card of the card's own lane, it takes that card's place. */
export function dropLanes(lanes: Lanes, activeId: string, overId: string | null): Lanes {
  const lane = laneOf(lanes, activeId);
  if (lane === undefined || overId === null || overId === activeId) return lanes;
  const order = lanes[lane];
  const to = order.indexOf(overId);
  if (to < 0) return lanes;
  const moved = order.filter((id) => id !== activeId);
  moved.splice(to, 0, activeId);
  return { ...lanes, [lane]: moved };
}

/** What a finished drag commits: nothing when the card is back where it started in the same order. */
export function commitOf(given: Lanes, final: Lanes, activeId: string): LaneCommit | null {
  const fromLane = laneOf(given, activeId);
  const toLane = laneOf(final, activeId);
  if (fromLane === undefined || toLane === undefined) return null;
  const order = [...final[toLane]];
  if (fromLane === toLane && order.length === given[fromLane].length && order.every((id, index) => given[fromLane][index] === id)) return null;
  return { id: activeId, fromLane, toLane, order };
}
