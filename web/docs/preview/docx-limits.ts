import { zipEntrySizes } from '../pptx/zip';

// The Word renderer reads, lays out and draws a whole file in a few long
// tasks of the page, which grow with the file: measured in Chromium on the
// documents page, about 0.25 s per megabyte of XML to parse it, as much again
// to build and clean its markup, and twice that to lay it out; a picture costs
// its inflating and copying, 10 to 25 ms a megabyte, some forty times less
// than XML. A file is given to it only when its parts, as its zip directory
// declares them (the package check holds every part to its declared size),
// fit a budget that keeps each of those tasks within a few frames; above it,
// the preview says the file is too large to preview.

export interface WordRenderLimits {
  /** The budget, in bytes of XML parts (.xml and .rels, inflated). */
  xmlBytes: number;
  /** How many bytes of the other parts (pictures, fonts, embedded files; inflated) cost as much as one byte of XML. */
  otherBytesPerXmlByte: number;
}

export const WORD_RENDER_LIMITS: WordRenderLimits = {
  xmlBytes: 128 * 1024,
  otherBytesPerXmlByte: 40,
};

const XML_PART = /\.(xml|rels)$/i;

/**
 * Whether a Word package is small enough for the renderer: its XML parts and its other parts, at
 * their cost in XML, within the budget. Every entry of its directory counts, repeated names
 * included. A package whose directory cannot be read is left to the package check, which finds it
 * broken.
 */
export function wordFitsRenderer(bytes: Uint8Array, limits: WordRenderLimits = WORD_RENDER_LIMITS): boolean {
  let entries: Array<{ name: string; size: number }>;
  try {
    entries = zipEntrySizes(bytes);
  } catch {
    return true;
  }
  let xml = 0;
  let other = 0;
  for (const { name, size } of entries) {
    if (XML_PART.test(name)) xml += size;
    else other += size;
  }
  return xml + other / limits.otherBytesPerXmlByte <= limits.xmlBytes;
}
