import type { CanvasViewport } from '../../app/canvas/geometry';

export const ZOOM_STEP = 1.2;
export const PASTE_OFFSET = { x: 40, y: 40 } as const;
export const NUDGE_STEP = 10;
export const MIN_CARD_WIDTH = 80;
export const MIN_CARD_HEIGHT = 60;
export const PEN_MIN_DISTANCE = 2;
export const ERASER_RADIUS = 12;
export const DOUBLE_TAP_MS = 350;
export const DOUBLE_TAP_DISTANCE = 24;
export const TAP_SLOP = 10;
export const KEYBOARD_MARGIN = 16;
/** Where the top-left card opens: right of the tool rail (12 px in, 128 px wide) and below the search bar. */
export const INITIAL_VIEWPORT: CanvasViewport = { x: 152, y: 80, zoom: 1 };
export const VIRTUALIZE_ABOVE = 100;

/** Ctrl + wheel in the select tool: the zoom factor, or null when the event must not zoom. */
export function ctrlWheelZoomFactor(deltaY: number, deltaMode: number): number | null {
  if (deltaMode !== 0 || Math.abs(deltaY) < 40) return null;
  return Math.exp(-deltaY * 0.0015);
}

/** The wheel over the pen, eraser and area overlay: a zoom factor with Ctrl or Cmd, else a pan. */
export function overlayWheel(deltaX: number, deltaY: number, zoomKey: boolean): { zoom: number } | { pan: { x: number; y: number } } {
  return zoomKey ? { zoom: Math.exp(-deltaY / 100) } : { pan: { x: -deltaX, y: -deltaY } };
}

/** The transient size of a card being resized. */
export function resizedSize(committed: { width: number; height: number }, dx: number, dy: number, zoom: number): { width: number; height: number } {
  return {
    width: Math.max(MIN_CARD_WIDTH, Math.round(committed.width + dx / zoom)),
    height: Math.max(MIN_CARD_HEIGHT, Math.round(committed.height + dy / zoom)),
  };
}

/** Where the selection toolbar goes, in surface pixels: its horizontal centre and top or bottom anchor. */
export function cardToolbarPlacement(
  card: { left: number; top: number; width: number; height: number },
  surfaceWidth: number,
): { centerX: number; y: number; above: boolean } {
  const half = Math.min(224, Math.max(0, surfaceWidth - 96) / 2);
  const low = 72 + half;
  const high = surfaceWidth - 12 - half;
  const centre = card.left + card.width / 2;
  const centerX = Math.max(low, Math.min(high, centre));
  const above = card.top >= 112;
  return { centerX, y: above ? card.top - 8 : card.top + card.height + 8, above };
}

const CONTROL = /[\u0000-\u001f]/;
const ENCODED_SEPARATOR = /%(2e|2f|5c)/i;

/** Whether a file card's path may be opened in the documents page. */
export function openableFilePath(path: string): boolean {
  if (typeof path !== 'string' || path === '') return false;
  if (path.includes('\\') || CONTROL.test(path) || ENCODED_SEPARATOR.test(path)) return false;
  return path.split('/').every((segment) => segment !== '' && segment !== '.' && segment !== '..');
}

/** Whether a link card's address may be opened: an absolute plain or secure web address. */
export function openableLinkUrl(url: string): boolean {
  try {
    const parsed = new URL(url);
    return parsed.protocol === 'http:' || parsed.protocol === 'https:';
  } catch {
    return false;
  }
}

export interface TapRecord {
  id: string;
  at: number;
  x: number;
  y: number;
}

/**
 * A tap ends: whether it completes a double tap with the previous one. A tap
 * that moved more than the slop is no tap at all.
 */
export function isDoubleTap(previous: TapRecord | null, tap: TapRecord, moved: number): boolean {
  if (moved > TAP_SLOP || previous === null) return false;
  return (
    previous.id === tap.id &&
    tap.at - previous.at <= DOUBLE_TAP_MS &&
    Math.hypot(tap.x - previous.x, tap.y - previous.y) <= DOUBLE_TAP_DISTANCE
  );
}

/**
 * How far to scroll the board vertically (a change of the viewport's y) so that
 * an edited card keeps a margin above the visible bottom, failing that below
 * the surface top. 0 when it already fits.
 */
export function keyboardScroll(cardTop: number, cardBottom: number, visibleBottom: number, surfaceTop: number): number {
  const limit = visibleBottom - KEYBOARD_MARGIN;
  if (cardBottom <= limit) return 0;
  const wanted = limit - cardBottom;
  const floor = surfaceTop + KEYBOARD_MARGIN - cardTop;
  return Math.min(0, Math.max(wanted, floor));
}

/** The transparent band of a connection, in board units. */
export function edgeHitWidth(touch: boolean, zoom: number): number {
  return touch ? Math.max(16, 28 / zoom) : 16;
}

/** The board point shown at a surface point. */
export function toBoard(viewport: CanvasViewport, x: number, y: number): { x: number; y: number } {
  return { x: (x - viewport.x) / viewport.zoom, y: (y - viewport.y) / viewport.zoom };
}
