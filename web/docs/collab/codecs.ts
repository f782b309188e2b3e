import * as Y from 'yjs';

// The shared document of a cloud document: one Yjs document whose text "content" holds the whole
// Markdown, and the text forms of its updates (base64 in messages and the outbox, bytea hex in the
// tables).

export const CONTENT_TEXT = 'content';

/** Transaction origin of state that is already persisted: such updates are never sent again. */
export const PERSISTED_ORIGIN: unique symbol = Symbol('persisted-document-update');

const BASE64 = /^[A-Za-z0-9+/]*={0,2}$/;

const ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
const ENCODE = new Uint8Array(64).map((_, i) => ALPHABET.charCodeAt(i));
const DECODE = new Uint8Array(128).fill(255);
for (let i = 0; i < 64; i++) DECODE[ALPHABET.charCodeAt(i)] = i;
// Two base64 characters per 12 bits, as the two bytes of one little-endian 16-bit word.
const PAIRS = new Uint16Array(4096).map((_, n) => ALPHABET.charCodeAt(n >> 6) | (ALPHABET.charCodeAt(n & 63) << 8));
const ascii = new TextDecoder('latin1');
type NativeBase64 = Uint8Array & { toBase64?: () => string };

/** Standard base64 (RFC 4648, with padding). Works on typed arrays: updates can be megabytes. */
export function encodeBase64(bytes: Uint8Array): string {
  const native = (bytes as NativeBase64).toBase64;
  if (typeof native === 'function') return native.call(bytes);
  const out = new Uint8Array(Math.ceil(bytes.length / 3) * 4);
  const words = new Uint16Array(out.buffer);
  let w = 0;
  let i = 0;
  for (; i + 2 < bytes.length; i += 3) {
    const n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    words[w++] = PAIRS[n >> 12];
    words[w++] = PAIRS[n & 4095];
  }
  const rest = bytes.length - i;
  if (rest) {
    let o = w * 2;
    const n = (bytes[i] << 16) | (rest === 2 ? bytes[i + 1] << 8 : 0);
    out[o++] = ENCODE[n >> 18];
    out[o++] = ENCODE[(n >> 12) & 63];
    out[o++] = rest === 2 ? ENCODE[(n >> 6) & 63] : 61;
    out[o++] = 61;
  }
  return ascii.decode(out);
}

/** Whether a text is standard base64 (alphabet, padding, length a multiple of 4). */
export function isBase64(text: string): boolean {
  return text.length % 4 === 0 && BASE64.test(text);
}

/** Decodes standard base64; anything else (missing padding, stray characters) throws. */
export function decodeBase64(text: string): Uint8Array {
  if (!isBase64(text)) throw new Error('invalid base64');
  const pad = text.endsWith('==') ? 2 : text.endsWith('=') ? 1 : 0;
  const bytes = new Uint8Array((text.length / 4) * 3 - pad);
  let o = 0;
  for (let i = 0; i < text.length; i += 4) {
    const n =
      (DECODE[text.charCodeAt(i)] << 18) |
      (DECODE[text.charCodeAt(i + 1)] << 12) |
      ((DECODE[text.charCodeAt(i + 2)] & 63) << 6) |
      (DECODE[text.charCodeAt(i + 3)] & 63);
    bytes[o++] = n >> 16;
    if (o < bytes.length) bytes[o++] = (n >> 8) & 255;
    if (o < bytes.length) bytes[o++] = n & 255;
  }
  return bytes;
}

const HEX = '0123456789abcdef';

/** bytea hex: "\x" and two lower-case hexadecimal digits per byte. */
export function encodeByteaHex(bytes: Uint8Array): string {
  let out = '\\x';
  for (const b of bytes) out += HEX[b >> 4] + HEX[b & 15];
  return out;
}

export function decodeByteaHex(text: string): Uint8Array {
  if (!text.startsWith('\\x')) throw new Error('invalid bytea hex: missing \\x prefix');
  const digits = text.slice(2);
  if (digits.length % 2 !== 0) throw new Error('invalid bytea hex: odd length');
  const bytes = new Uint8Array(digits.length / 2);
  for (let i = 0; i < bytes.length; i++) {
    const pair = digits.slice(i * 2, i * 2 + 2);
    if (!/^[0-9a-fA-F]{2}$/.test(pair)) throw new Error(`invalid bytea hex: non-hex pair "${pair}"`);
    bytes[i] = parseInt(pair, 16);
  }
  return bytes;
}

/** FNV-1a over the UTF-16 code units of a string, as an unsigned 32-bit integer. */
export function fnv1a32(text: string): number {
  let hash = 2166136261;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash >>> 0;
}

/** The client id of a seed: equal for equal keys and text lengths, never 0. */
export function seedClientId(seedKey: string, text: string): number {
  return fnv1a32(`${seedKey}:${text.length}`) || 1;
}

/**
 * Seeds `doc` with `text` so that every client seeding the same text under the same key makes the
 * same bytes, which Yjs merges into one copy. Nothing happens for an empty text.
 */
export function seedDocText(doc: Y.Doc, text: string, seedKey: string): void {
  if (!text) return;
  const seed = new Y.Doc();
  seed.clientID = seedClientId(seedKey, text);
  seed.getText(CONTENT_TEXT).insert(0, text);
  Y.applyUpdate(doc, Y.encodeStateAsUpdate(seed));
  seed.destroy();
}

export interface UpdateMetadata {
  clientPath: string;
  pathEpoch: number;
}

export const isPathEpoch = (value: unknown): value is number =>
  typeof value === 'number' && Number.isSafeInteger(value) && value >= 0;

/** A document path an update may be made for: "docs/…​.md", no backslash or NUL, no empty, "." or ".." segment. */
export function isClientPath(value: unknown): value is string {
  if (typeof value !== 'string' || !value.startsWith('docs/') || !value.endsWith('.md')) return false;
  if (value.includes('\\') || value.includes('\0')) return false;
  return value.split('/').every((s) => s !== '' && s !== '.' && s !== '..');
}

export function isUpdateMetadata(value: unknown): value is UpdateMetadata {
  if (typeof value !== 'object' || value === null) return false;
  const m = value as Record<string, unknown>;
  return isClientPath(m.clientPath) && isPathEpoch(m.pathEpoch);
}

/**
 * Whether an update applies completely on its own to an empty document (no structures or deletions
 * missing), and its text if so.
 */
export function completeText(update: Uint8Array): string | null {
  const doc = new Y.Doc();
  try {
    Y.applyUpdate(doc, update, PERSISTED_ORIGIN);
    const store = doc.store as unknown as { pendingStructs: unknown; pendingDs: unknown };
    if (store.pendingStructs !== null || store.pendingDs !== null) return null;
    return doc.getText(CONTENT_TEXT).toString();
  } catch {
    return null;
  } finally {
    doc.destroy();
  }
}
