// The Word renderer reads, lays out and draws a whole file in a few long
// tasks of the page, which grow with the file: measured in Chromium on the
// documents page, about 0.25 s per megabyte of XML to parse it, as much again
// to build and clean its markup, and twice that to lay it out; a picture costs
// its inflating and copying, 10 to 25 ms a megabyte, some forty times less
// than XML. A file is given to it only when its parts, as its zip directory
// declares them (the package check holds every part to its declared size),
// fit a budget; above it, the preview says the file is too large to preview.
// The budget is what an ordinary long report needs (half a megabyte of XML is
// some fifty pages with their styles): its longest task is then a few hundred
// milliseconds, where a budget that kept every task within a frame would turn
// away any document longer than about ten pages.

export interface WordRenderLimits {
  /** The budget, in bytes of XML parts (.xml and .rels, inflated). */
  xmlBytes: number;
  /** How many bytes of the other parts (pictures, fonts, embedded files; inflated) cost as much as one byte of XML. */
  otherBytesPerXmlByte: number;
}

export const WORD_RENDER_LIMITS: WordRenderLimits = {
  xmlBytes: 512 * 1024,
  otherBytesPerXmlByte: 40,
};

const XML_PART = /\.(xml|rels)$/i;
const END_OF_DIRECTORY = 0x06054b50;
const DIRECTORY_ENTRY = 0x02014b50;
const END_SIZE = 22;
const ENTRY_SIZE = 46;
const names = new TextDecoder('utf-8');

/**
 * The inflated bytes a zip package declares for its XML parts and for its other parts, read from
 * its central directory alone (found, as the package check and the renderer find it, by the last
 * end record within reach of the file's end); every entry counts, repeated names included. Null
 * when the directory cannot be read.
 */
export function wordPackageSizes(bytes: Uint8Array): { xml: number; other: number } | null {
  if (bytes.length < END_SIZE) return null;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let end = -1;
  for (let at = bytes.length - END_SIZE; at >= Math.max(0, bytes.length - END_SIZE - 0xffff); at -= 1) {
    if (view.getUint32(at, true) === END_OF_DIRECTORY) {
      end = at;
      break;
    }
  }
  if (end < 0) return null;
  const sizes = { xml: 0, other: 0 };
  let at = view.getUint32(end + 16, true);
  for (let count = view.getUint16(end + 10, true); count > 0; count -= 1) {
    if (at + ENTRY_SIZE > bytes.length || view.getUint32(at, true) !== DIRECTORY_ENTRY) return null;
    const nameLength = view.getUint16(at + 28, true);
    if (at + ENTRY_SIZE + nameLength > bytes.length) return null;
    const name = names.decode(bytes.subarray(at + ENTRY_SIZE, at + ENTRY_SIZE + nameLength));
    sizes[XML_PART.test(name) ? 'xml' : 'other'] += view.getUint32(at + 24, true);
    at += ENTRY_SIZE + nameLength + view.getUint16(at + 30, true) + view.getUint16(at + 32, true);
  }
  return sizes;
}

/**
 * Whether a Word package is small enough for the renderer: its XML parts and its other parts, at
 * their cost in XML, within the budget. A package whose directory cannot be read is left to the
 * package check, which finds it broken.
 */
export function wordFitsRenderer(bytes: Uint8Array, limits: WordRenderLimits = WORD_RENDER_LIMITS): boolean {
  const sizes = wordPackageSizes(bytes);
  return sizes === null || sizes.xml + sizes.other / limits.otherBytesPerXmlByte <= limits.xmlBytes;
}
