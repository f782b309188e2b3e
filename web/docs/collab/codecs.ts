import * as Y from 'yjs';

// The shared document of a cloud document: one Yjs document whose text "content" holds the whole
// Markdown, and the text forms of its updates (base64 in messages and the outbox, bytea hex in the
// tables).

export const CONTENT_TEXT = 'content';

/** Transaction origin of state that is already persisted: such updates are never sent again. */
export const PERSISTED_ORIGIN: unique symbol = Symbol('persisted-document-update');

const BASE64 = /^[A-Za-z0-9+/]*={0,2}$/;

/** Standard base64 (RFC 4648, with padding). */
export function encodeBase64(bytes: Uint8Array): string {
  let binary = '';
  const chunk = 0x8000;
  for (let i = 0; i < bytes.length; i += chunk) binary += String.fromCharCode(...bytes.subarray(i, i + chunk));
  return btoa(binary);
}

/** Decodes standard base64; anything else (missing padding, stray characters) throws. */
export function decodeBase64(text: string): Uint8Array {
  if (text.length % 4 !== 0 || !BASE64.test(text)) throw new Error('invalid base64');
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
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
