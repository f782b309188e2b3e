import { Inflate, deflateSync, inflateSync } from 'fflate';

/**
 * The zip container of presentation files: a reader and a writer of our own
 * (deflate and inflate come from fflate). Data descriptors, encryption and
 * zip64 are not supported. Every offset and length read from the file is
 * checked against the file, and no entry inflates past its declared size.
 */

const EOCD_SIGNATURE = 0x06054b50;
const CENTRAL_SIGNATURE = 0x02014b50;
const LOCAL_SIGNATURE = 0x04034b50;
const EOCD_SIZE = 22;
const CENTRAL_SIZE = 46;
const LOCAL_SIZE = 30;
const MAX_COMMENT = 65_535;
const MAX_ENTRIES = 65_535;
/** The largest total of declared entry sizes an archive may have. */
export const MAX_ARCHIVE_BYTES = 512 * 1024 * 1024;
const UTF8_FLAG = 0x0800;
/** 1 January 1980 in the DOS date format. */
const DOS_DATE = 33;

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

/** CRC-32 (reflected polynomial 0xEDB88320) of the bytes, unsigned. */
export function crc32(bytes: Uint8Array): number {
  let crc = 0xffffffff;
  for (let i = 0; i < bytes.length; i++) crc = CRC_TABLE[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

const decoder = new TextDecoder('utf-8');
const encoder = new TextEncoder();

interface CentralEntry {
  name: string;
  method: number;
  compressedSize: number;
  size: number;
  localOffset: number;
}

function findEndRecord(bytes: Uint8Array, view: DataView): number {
  const last = bytes.length - EOCD_SIZE;
  const first = Math.max(0, last - MAX_COMMENT);
  for (let at = last; at >= first; at--) {
    if (view.getUint32(at, true) === EOCD_SIGNATURE) return at;
  }
  throw new Error('zip: end of central directory not found (not a zip archive)');
}

function readCentralDirectory(bytes: Uint8Array, view: DataView): CentralEntry[] {
  const end = findEndRecord(bytes, view);
  const count = view.getUint16(end + 10, true);
  let at = view.getUint32(end + 16, true);
  const entries: CentralEntry[] = [];
  for (let i = 0; i < count; i++) {
    if (at + CENTRAL_SIZE > bytes.length || view.getUint32(at, true) !== CENTRAL_SIGNATURE) {
      throw new Error('zip: broken central directory');
    }
    const nameLength = view.getUint16(at + 28, true);
    const extraLength = view.getUint16(at + 30, true);
    const commentLength = view.getUint16(at + 32, true);
    if (at + CENTRAL_SIZE + nameLength > bytes.length) throw new Error('zip: broken central directory');
    entries.push({
      name: decoder.decode(bytes.subarray(at + CENTRAL_SIZE, at + CENTRAL_SIZE + nameLength)),
      method: view.getUint16(at + 10, true),
      compressedSize: view.getUint32(at + 20, true),
      size: view.getUint32(at + 24, true),
      localOffset: view.getUint32(at + 42, true),
    });
    at += CENTRAL_SIZE + nameLength + extraLength + commentLength;
  }
  return entries;
}

const brokenEntry = (entry: CentralEntry) => new Error(`zip: broken local header for ${entry.name}`);

/** The entry's stored bytes (still deflated for method 8), its local header checked. */
function storedData(bytes: Uint8Array, view: DataView, entry: CentralEntry): Uint8Array {
  const at = entry.localOffset;
  if (at + LOCAL_SIZE > bytes.length || view.getUint32(at, true) !== LOCAL_SIGNATURE) throw brokenEntry(entry);
  const start = at + LOCAL_SIZE + view.getUint16(at + 26, true) + view.getUint16(at + 28, true);
  const end = start + entry.compressedSize;
  if (end > bytes.length) throw brokenEntry(entry);
  if (entry.method !== 0 && entry.method !== 8) throw new Error(`zip: unsupported compression method ${entry.method} for ${entry.name}`);
  return bytes.subarray(start, end);
}

function entryData(bytes: Uint8Array, view: DataView, entry: CentralEntry): Uint8Array {
  const broken = () => brokenEntry(entry);
  const data = storedData(bytes, view, entry);
  if (entry.method === 0) {
    if (data.length !== entry.size) throw broken();
    return data.slice();
  }
  // One byte of room beyond the declared size: a stream that fills it is longer than declared.
  let out: Uint8Array;
  try {
    out = inflateSync(data, { out: new Uint8Array(entry.size + 1) });
  } catch {
    throw broken();
  }
  if (out.length !== entry.size) throw broken();
  return out;
}

/** Compressed bytes fed to the inflater at a time while reading an entry's head: at most about 64 KB inflated each. */
const HEAD_FEED_BYTES = 64;

/**
 * The first `limit` bytes of an entry (all of it when shorter), inflating about as much of its
 * stream as that takes and no more: a part of megabytes is not inflated to look at its start.
 */
function entryHead(bytes: Uint8Array, view: DataView, entry: CentralEntry, limit: number): Uint8Array {
  const data = storedData(bytes, view, entry);
  const wanted = Math.min(limit, entry.size);
  if (entry.method === 0) return data.subarray(0, wanted).slice();
  const chunks: Uint8Array[] = [];
  let got = 0;
  const inflater = new Inflate((chunk) => {
    chunks.push(chunk);
    got += chunk.length;
  });
  try {
    for (let at = 0; at < data.length && got < wanted; at += HEAD_FEED_BYTES) {
      const end = Math.min(at + HEAD_FEED_BYTES, data.length);
      inflater.push(data.subarray(at, end), end === data.length);
    }
  } catch {
    throw brokenEntry(entry);
  }
  const head = new Uint8Array(Math.min(got, wanted));
  let at = 0;
  for (const chunk of chunks) {
    if (at >= head.length) break;
    const piece = chunk.subarray(0, head.length - at);
    head.set(piece, at);
    at += piece.length;
  }
  return head;
}

/** An entry of an archive, its bytes inflated when asked for; `head` inflates only its start. */
export interface ZipEntry {
  (): Uint8Array;
  head(limit: number): Uint8Array;
}

/**
 * The entries of a zip archive, in central-directory order, each read on demand: the directory
 * and the sizes are checked here, an entry's own header and stream when it is read.
 */
export function listZip(bytes: Uint8Array): Map<string, ZipEntry> {
  if (bytes.length < EOCD_SIZE) throw new Error('zip: file too small');
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const entries = readCentralDirectory(bytes, view);
  let total = 0;
  for (const entry of entries) total += entry.size;
  if (total > MAX_ARCHIVE_BYTES) throw new Error('zip: archive too large');
  const parts = new Map<string, ZipEntry>();
  // A later entry of the same name replaces the earlier one.
  for (const entry of entries) {
    parts.set(entry.name, Object.assign(() => entryData(bytes, view, entry), { head: (limit: number) => entryHead(bytes, view, entry, limit) }));
  }
  return parts;
}

/** Reads every entry of a zip archive: entry name -> bytes, in central-directory order. */
export function readZip(bytes: Uint8Array): Map<string, Uint8Array> {
  const parts = new Map<string, Uint8Array>();
  for (const [name, read] of listZip(bytes)) parts.set(name, read());
  return parts;
}

/** How much an untrusted package may inflate to before it is shown: per XML part, per part, in total. */
export interface PackageLimits {
  xmlPartBytes: number;
  partBytes: number;
  totalBytes: number;
}

export const PREVIEW_PACKAGE_LIMITS: PackageLimits = {
  xmlPartBytes: 16 * 1024 * 1024,
  partBytes: 64 * 1024 * 1024,
  totalBytes: 256 * 1024 * 1024,
};

const XML_PART = /\.(xml|rels)$/i;

/**
 * Whether a zip package stays within the limits: every entry is inflated (never past its declared
 * size, so a header that understates a part fails as broken) and dropped. Fails like `readZip` for
 * a broken archive.
 */
export function packageWithinLimits(bytes: Uint8Array, limits: PackageLimits): boolean {
  if (bytes.length < EOCD_SIZE) throw new Error('zip: file too small');
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const entries = readCentralDirectory(bytes, view);
  let total = 0;
  for (const entry of entries) {
    const cap = XML_PART.test(entry.name) ? limits.xmlPartBytes : limits.partBytes;
    total += entry.size;
    if (entry.size > cap || total > limits.totalBytes) return false;
  }
  for (const entry of entries) entryData(bytes, view, entry);
  return true;
}

interface WrittenEntry {
  name: Uint8Array;
  method: number;
  crc: number;
  data: Uint8Array;
  size: number;
  offset: number;
}

/** Writes the entries, in the map's order, as a zip archive. */
export function writeZip(parts: Map<string, Uint8Array>): Uint8Array {
  if (parts.size > MAX_ENTRIES) throw new Error('zip: too many entries (zip64 unsupported)');
  const written: WrittenEntry[] = [];
  let offset = 0;
  let centralSize = 0;
  for (const [name, bytes] of parts) {
    let method = 0;
    let data = bytes;
    if (bytes.length > 0) {
      const deflated = deflateSync(bytes, { level: 6 });
      if (deflated.length < bytes.length) {
        method = 8;
        data = deflated;
      }
    }
    const encodedName = encoder.encode(name);
    written.push({ name: encodedName, method, crc: crc32(bytes), data, size: bytes.length, offset });
    offset += LOCAL_SIZE + encodedName.length + data.length;
    centralSize += CENTRAL_SIZE + encodedName.length;
  }
  const out = new Uint8Array(offset + centralSize + EOCD_SIZE);
  const view = new DataView(out.buffer);
  for (const entry of written) {
    let at = entry.offset;
    view.setUint32(at, LOCAL_SIGNATURE, true);
    view.setUint16(at + 4, 20, true);
    view.setUint16(at + 6, UTF8_FLAG, true);
    view.setUint16(at + 8, entry.method, true);
    view.setUint16(at + 10, 0, true);
    view.setUint16(at + 12, DOS_DATE, true);
    view.setUint32(at + 14, entry.crc, true);
    view.setUint32(at + 18, entry.data.length, true);
    view.setUint32(at + 22, entry.size, true);
    view.setUint16(at + 26, entry.name.length, true);
    view.setUint16(at + 28, 0, true);
    at += LOCAL_SIZE;
    out.set(entry.name, at);
    out.set(entry.data, at + entry.name.length);
  }
  let at = offset;
  for (const entry of written) {
    view.setUint32(at, CENTRAL_SIGNATURE, true);
    view.setUint16(at + 4, 20, true);
    view.setUint16(at + 6, 20, true);
    view.setUint16(at + 8, UTF8_FLAG, true);
    view.setUint16(at + 10, entry.method, true);
    view.setUint16(at + 12, 0, true);
    view.setUint16(at + 14, DOS_DATE, true);
    view.setUint32(at + 16, entry.crc, true);
    view.setUint32(at + 20, entry.data.length, true);
    view.setUint32(at + 24, entry.size, true);
    view.setUint16(at + 28, entry.name.length, true);
    // Extra, comment, disk number and both attribute fields stay 0.
    view.setUint32(at + 42, entry.offset, true);
    out.set(entry.name, at + CENTRAL_SIZE);
    at += CENTRAL_SIZE + entry.name.length;
  }
  view.setUint32(at, EOCD_SIGNATURE, true);
  view.setUint16(at + 8, written.length, true);
  view.setUint16(at + 10, written.length, true);
  view.setUint32(at + 12, centralSize, true);
  view.setUint32(at + 16, offset, true);
  return out;
}
