// The roadmap's arithmetic: its twelve-quarter window, bar positions, the drags of bars and
// milestones as whole UTC days, epic order writes and the routes of dependency arrows.

export const DAY_MS = 86_400_000;
export const LABEL_WIDTH = 236;
export const EPIC_ROW = 56;
export const ISSUE_ROW = 34;
export const MILESTONE_ROW = 52;
export const EDGE_PX = 8;
export const ORDER_GAP = 1024;
export const ZOOMS = [
  { quarters: 2, label: '6M' },
  { quarters: 4, label: '1Y' },
  { quarters: 8, label: '2Y' },
] as const;
export type ZoomQuarters = (typeof ZOOMS)[number]['quarters'];

export interface RoadmapWindow {
  startMs: number;
  endMs: number;
  quarters: Array<{ label: string; startMs: number }>;
  months: number[];
}

/** Four quarters before the current one to eight after it, at 00:00 UTC. */
export function roadmapWindow(now: number): RoadmapWindow {
  const today = new Date(now);
  const firstQuarter = Math.floor(today.getUTCMonth() / 3) - 4;
  const year = today.getUTCFullYear();
  const monthStart = (offset: number) => Date.UTC(year, offset, 1);
  const quarters = Array.from({ length: 12 }, (_, index) => {
    const startMs = monthStart((firstQuarter + index) * 3);
    const date = new Date(startMs);
    return { label: `${date.getUTCFullYear()} Q${Math.floor(date.getUTCMonth() / 3) + 1}`, startMs };
  });
  const months = Array.from({ length: 36 }, (_, index) => monthStart(firstQuarter * 3 + index));
  return { startMs: quarters[0]!.startMs, endMs: monthStart((firstQuarter + 12) * 3), quarters, months };
}

export const floorDay = (time: number) => Math.floor(time / DAY_MS) * DAY_MS;

const parse = (iso: string | null | undefined) => (iso ? Date.parse(iso) : NaN);

/** A bar's place as percentages of the window; none without dates or outside the window. */
export function toWindowPercent(start: string | null | undefined, target: string | null | undefined, window: Pick<RoadmapWindow, 'startMs' | 'endMs'>): { left: number; width: number } | null {
  const from = parse(start);
  const to = parse(target);
  const span = window.endMs - window.startMs;
  if (Number.isNaN(from) || Number.isNaN(to) || !(span > 0)) return null;
  // The bar runs to the end of its target day.
  const end = floorDay(to) + DAY_MS;
  if (end <= window.startMs || from >= window.endMs) return null;
  const left = ((Math.max(from, window.startMs) - window.startMs) / span) * 100;
  const right = ((Math.min(end, window.endMs) - window.startMs) / span) * 100;
  return { left, width: Math.min(Math.max(1, right - left), 100 - left) };
}

/** The left scroll that puts today one third into the visible width. */
export function todayScrollLeft(timelineWidth: number, visibleWidth: number, todayPercent: number): number {
  const wanted = LABEL_WIDTH + (todayPercent / 100) * (timelineWidth - LABEL_WIDTH) - visibleWidth / 3;
  return Math.min(Math.max(0, wanted), Math.max(0, timelineWidth - visibleWidth));
}

export type BarDragMode = 'move' | 'start' | 'end';

/** The dates a bar drag gives: a move shifts both; an edge never crosses the other end's day. */
export function draggedDates(mode: BarDragMode, startMs: number, targetMs: number, deltaMs: number): { startMs: number; targetMs: number } {
  const start = floorDay(startMs);
  const target = floorDay(targetMs);
  if (mode === 'move') return { startMs: floorDay(startMs + deltaMs), targetMs: floorDay(targetMs + deltaMs) };
  if (mode === 'start') return { startMs: Math.min(floorDay(startMs + deltaMs), target), targetMs: target };
  return { startMs: start, targetMs: Math.max(floorDay(targetMs + deltaMs), start) };
}

/** A new bar drawn over an unscheduled epic, from two x positions in the timeline's pixels. */
export function drawnDates(x1: number, x2: number, width: number, window: Pick<RoadmapWindow, 'startMs' | 'endMs'>): { startMs: number; targetMs: number } {
  const span = window.endMs - window.startMs;
  const at = (x: number) => floorDay(Math.min(Math.max(window.startMs + (x / width) * span, window.startMs), window.endMs - DAY_MS));
  const [a, b] = [at(x1), at(x2)];
  return { startMs: Math.min(a, b), targetMs: Math.max(a, b) };
}

export interface OrderWrite {
  id: string;
  order: number;
}

/** The `order` writes after an epic row moved to its place in `orderedIds`. */
export function epicOrderWrites(orderedIds: readonly string[], movedId: string, orderOf: (id: string) => number | null | undefined): OrderWrite[] {
  const index = orderedIds.indexOf(movedId);
  if (index < 0) return [];
  const others = orderedIds.filter((id) => id !== movedId);
  const known = others.every((id) => typeof orderOf(id) === 'number');
  const increasing = known && others.every((id, i) => i === 0 || orderOf(id)! > orderOf(others[i - 1]!)!);
  if (increasing) {
    const previous = index > 0 ? orderOf(orderedIds[index - 1]!)! : null;
    const next = index < orderedIds.length - 1 ? orderOf(orderedIds[index + 1]!)! : null;
    const current = orderOf(movedId) ?? null;
    let value: number | null = null;
    if (previous === null && next === null) value = current ?? 0;
    else if (previous === null) value = next! - ORDER_GAP;
    else if (next === null) value = previous + ORDER_GAP;
    else if (next - previous >= 2) value = previous + Math.floor((next - previous) / 2);
    if (value !== null) return value === current ? [] : [{ id: movedId, order: value }];
  }
  return orderedIds.flatMap((id, position) => (orderOf(id) === position * ORDER_GAP ? [] : [{ id, order: position * ORDER_GAP }]));
}

/** A dependency is violated when the depended-on epic ends after the dependent one starts. */
export function dependencyViolated(dependsOnTarget: string | null | undefined, dependentStart: string | null | undefined): boolean {
  const target = parse(dependsOnTarget);
  const start = parse(dependentStart);
  return !Number.isNaN(target) && !Number.isNaN(start) && target > start;
}

/**
 * The arrow from the right end of one bar (x1, y1) to the left end of another (x2, y2), through the
 * rows' middles: 12 pixels out, then straight down to the target row when that still lies before
 * the target, else around through the middle between the rows.
 */
export function arrowPath(x1: number, y1: number, x2: number, y2: number): { d: string; mid: { x: number; y: number } } {
  const out = x1 + 12;
  if (out <= x2) {
    return { d: `M ${x1} ${y1} H ${out} V ${y2} H ${x2}`, mid: { x: out, y: (y1 + y2) / 2 } };
  }
  const between = (y1 + y2) / 2;
  const before = x2 - 12;
  return { d: `M ${x1} ${y1} H ${out} V ${between} H ${before} V ${y2} H ${x2}`, mid: { x: (out + before) / 2, y: between } };
}

/** The epic row under a y position, from the rows' tops. */
export function rowAt(y: number, rows: ReadonlyArray<{ id: string; top: number }>): string | null {
  return rows.find((row) => y >= row.top && y < row.top + EPIC_ROW)?.id ?? null;
}

const SHORT = new Intl.DateTimeFormat('en-US', { month: 'short', day: 'numeric', timeZone: 'UTC' });
export const shortDay = (time: number, locale?: string) =>
  (locale ? new Intl.DateTimeFormat(locale, { month: 'short', day: 'numeric', timeZone: 'UTC' }) : SHORT).format(time);
