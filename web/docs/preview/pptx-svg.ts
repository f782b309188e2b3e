import DOMPurify from 'dompurify';

/** Zoom levels of the slide view; the view starts at 1. */
export const PPTX_ZOOM_LEVELS = [0.5, 0.67, 0.8, 1, 1.25, 1.5, 2, 2.5, 3] as const;
export const PPTX_DEFAULT_ZOOM_INDEX = PPTX_ZOOM_LEVELS.indexOf(1);
/** Pixels at 96 per inch to EMU. */
export const pxToEmu = (px: number) => Math.round(px * 9525);
/** Smallest width and height of a shape while resizing, in px. */
export const MIN_SHAPE_PX = 8;
/** Largest replacement image, in bytes. */
export const MAX_REPLACEMENT_IMAGE_BYTES = 5 * 1024 * 1024;

/** A slide's SVG text, sanitised (SVG profiles only, no foreignObject). */
export function sanitizeSlideSvg(svg: string): string {
  return DOMPurify.sanitize(svg, {
    USE_PROFILES: { svg: true, svgFilters: true },
    FORBID_TAGS: ['foreignObject'],
  });
}

const positive = (value: string | undefined) => {
  const number = Number(value);
  return value !== undefined && value.trim() !== '' && Number.isFinite(number) && number > 0 ? number : undefined;
};

/** Width over height of a slide's SVG: from its viewBox, else width and height, else 16:9. */
export function slideAspectRatio(svg: string): number {
  const root = /<svg\b[^>]*>/i.exec(svg)?.[0] ?? '';
  const attribute = (name: string) => new RegExp(`\\s${name}\\s*=\\s*"([^"]*)"`, 'i').exec(root)?.[1];
  let box = attribute('viewBox');
  if (box === undefined || box.trim() === '') {
    const width = positive(attribute('width'));
    const height = positive(attribute('height'));
    box = width && height ? `0 0 ${width} ${height}` : '0 0 960 540';
  }
  const values = box.trim().split(/[\s,]+/);
  const w = positive(values[2]);
  const h = positive(values[3]);
  return w && h ? w / h : 16 / 9;
}

/** The viewBox of a slide's SVG ("0 0 960 540" when it has none). */
export function slideViewBox(svg: string): string {
  const root = /<svg\b[^>]*>/i.exec(svg)?.[0] ?? '';
  const box = /\sviewBox\s*=\s*"([^"]*)"/i.exec(root)?.[1];
  return box && box.trim() !== '' ? box : '0 0 960 540';
}

const SIGNATURES: Array<[string, number[], number[]?]> = [
  ['image/png', [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]],
  ['image/jpeg', [0xff, 0xd8, 0xff]],
  ['image/gif', [0x47, 0x49, 0x46, 0x38, 0x37, 0x61]],
  ['image/gif', [0x47, 0x49, 0x46, 0x38, 0x39, 0x61]],
  ['image/bmp', [0x42, 0x4d]],
  ['image/tiff', [0x49, 0x49, 0x2a, 0x00]],
  ['image/tiff', [0x4d, 0x4d, 0x00, 0x2a]],
  ['image/webp', [0x52, 0x49, 0x46, 0x46], [0x57, 0x45, 0x42, 0x50]],
];

/** The image type recognised from the first bytes, or none. */
export function sniffImageType(bytes: Uint8Array): string | undefined {
  const startsWith = (prefix: number[], at = 0) => prefix.every((byte, index) => bytes[at + index] === byte);
  for (const [type, head, webp] of SIGNATURES) {
    if (startsWith(head) && (!webp || startsWith(webp, 8))) return type;
  }
  return undefined;
}
