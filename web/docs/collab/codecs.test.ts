// @vitest-environment node
import { describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import {
  completeText,
  CONTENT_TEXT,
  decodeBase64,
  decodeByteaHex,
  encodeBase64,
  encodeByteaHex,
  fnv1a32,
  isUpdateMetadata,
  seedClientId,
  seedDocText,
} from './codecs';

describe('bytea hex', () => {
  it.each([
    ['\\x0g', 'invalid bytea hex: non-hex pair "0g"'],
    ['\\x0', 'invalid bytea hex: odd length'],
    ['00', 'invalid bytea hex: missing \\x prefix'],
    ['\\x00zz', 'invalid bytea hex: non-hex pair "zz"'],
  ])('refuses %s', (text, message) => {
    expect(() => decodeByteaHex(text)).toThrow(message);
  });

  it('round-trips bytes, accepting upper-case digits', () => {
    const bytes = new Uint8Array([0, 1, 0xab, 0xff, 0x10]);
    expect(encodeByteaHex(bytes)).toBe('\\x0001abff10');
    expect(decodeByteaHex('\\x0001ABFF10')).toEqual(bytes);
    expect(decodeByteaHex('\\x')).toEqual(new Uint8Array());
  });
});

describe('base64', () => {
  it('round-trips updates of every length remainder and refuses unpadded or foreign text', () => {
    for (const size of [0, 1, 2, 3, 4, 5, 30_001]) {
      const bytes = new Uint8Array(size);
      for (let i = 0; i < size; i++) bytes[i] = (i * 31) % 256;
      const text = encodeBase64(bytes);
      expect(text).toBe(Buffer.from(bytes).toString('base64'));
      expect(decodeBase64(text)).toEqual(bytes);
    }
    for (const bad of ['AAA', 'AA-A', 'A===', '@@@@']) expect(() => decodeBase64(bad)).toThrow();
  });
});

describe('seeding', () => {
  it('gives one copy of the text when two clients seed the same text under the same key', () => {
    const text = 'x'.repeat(400) + 'ü €'.repeat(200);
    const a = new Y.Doc();
    const b = new Y.Doc();
    seedDocText(a, text, 'blob-1');
    seedDocText(b, text, 'blob-1');
    expect(Y.encodeStateAsUpdate(a)).toEqual(Y.encodeStateAsUpdate(b));
    Y.applyUpdate(a, Y.encodeStateAsUpdate(b));
    Y.applyUpdate(b, Y.encodeStateAsUpdate(a));
    expect(a.getText(CONTENT_TEXT).toString()).toBe(text);
    expect(b.getText(CONTENT_TEXT).toString()).toBe(text);
  });

  it('does nothing for an empty text', () => {
    const doc = new Y.Doc();
    seedDocText(doc, '', 'k');
    expect(Y.encodeStateAsUpdate(doc)).toEqual(Y.encodeStateAsUpdate(new Y.Doc()));
  });

  it('uses client id 1 when the hash of key and length is 0', () => {
    // FNV-1a can be run backwards: pick the key's last two code units so that the hash of
    // "{key}:{length}" is 0 (a seed key is any text, so such a key can occur).
    const text = 'abc';
    const suffix = `:${text.length}`;
    const P = 16777619n;
    const M = 1n << 32n;
    let inv = 1n;
    for (let i = 0; i < 5; i++) inv = (inv * (2n - P * inv)) % M; // Newton for the inverse mod 2^32
    inv = ((inv % M) + M) % M;
    let target = 0n; // hash after the whole string
    for (let i = suffix.length - 1; i >= 0; i--) target = ((target * inv) % M) ^ BigInt(suffix.charCodeAt(i));
    // target: the hash needed after the key; find units u1, u2 with ((h ^ u1) * P ^ u2) * P == target.
    const need = (target * inv) % M;
    const h0 = BigInt(fnv1a32('seed'));
    let key: string | null = null;
    for (let u1 = 0; u1 < 0x10000 && key === null; u1++) {
      const h1 = ((h0 ^ BigInt(u1)) * P) % M;
      const u2 = h1 ^ need;
      if (u2 < 0x10000n) key = 'seed' + String.fromCharCode(u1) + String.fromCharCode(Number(u2));
    }
    expect(key).not.toBeNull();
    expect(fnv1a32(`${key}${suffix}`)).toBe(0);
    expect(seedClientId(key!, text)).toBe(1);
    const doc = new Y.Doc();
    seedDocText(doc, text, key!);
    expect([...Y.decodeStateVector(Y.encodeStateVector(doc)).keys()]).toEqual([1]);
    expect(seedClientId('k', 'abc')).toBe(fnv1a32('k:3'));
    expect(fnv1a32('a')).toBe(0xe40c292c);
  });
});

describe('update metadata', () => {
  it.each([
    [{ clientPath: 'docs/a.md', pathEpoch: 0 }, true],
    [{ clientPath: 'docs/x/y.md', pathEpoch: 3 }, true],
    [{ clientPath: 'docs/a.md', pathEpoch: -1 }, false],
    [{ clientPath: 'docs/a.md', pathEpoch: 1.5 }, false],
    [{ clientPath: 'docs/a.md', pathEpoch: '1' }, false],
    [{ clientPath: 'docs/a.md', pathEpoch: 2 ** 53 }, false],
    [{ clientPath: 'docs//a.md', pathEpoch: 0 }, false],
    [{ clientPath: 'docs/../a.md', pathEpoch: 0 }, false],
    [{ clientPath: 'docs/a\\b.md', pathEpoch: 0 }, false],
    [{ clientPath: 'notes/a.md', pathEpoch: 0 }, false],
    [{ clientPath: 'docs/a.txt', pathEpoch: 0 }, false],
  ])('%j is valid: %s', (value, valid) => {
    expect(isUpdateMetadata(value)).toBe(valid);
  });
});

describe('complete updates', () => {
  it('tells a whole state from an update that needs earlier ones', () => {
    const doc = new Y.Doc();
    doc.getText(CONTENT_TEXT).insert(0, 'hello');
    const sv = Y.encodeStateVector(doc);
    doc.getText(CONTENT_TEXT).insert(5, ' world');
    expect(completeText(Y.encodeStateAsUpdate(doc))).toBe('hello world');
    expect(completeText(Y.encodeStateAsUpdate(doc, sv))).toBeNull();
  });
});
