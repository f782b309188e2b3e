// The size of embedded media, written into the image's alt text as
// "label|W" or "label|WxH".

export interface MediaLabel {
  label: string;
  width: number | null;
  height: number | null;
}

const SIZED = /^(.*)\|([1-9]\d*)(?:x([1-9]\d*))?$/;

export function parseMediaLabel(alt: string): MediaLabel {
  const match = SIZED.exec(alt);
  if (!match) return { label: alt, width: null, height: null };
  return { label: match[1], width: Number(match[2]), height: match[3] ? Number(match[3]) : null };
}

export function writeMediaLabel({ label, width, height }: MediaLabel): string {
  if (width === null) return label;
  return height === null ? `${label}|${width}` : `${label}|${width}x${height}`;
}

export const MEDIA_MIN_WIDTH = 48;
export const MEDIA_MAX_WIDTH = 1200;

/** The width a resize handle sets: start plus movement, rounded, kept within the limits. */
export function resizedWidth(startWidth: number, movement: number): number {
  return Math.min(MEDIA_MAX_WIDTH, Math.max(MEDIA_MIN_WIDTH, Math.round(startWidth + movement)));
}
