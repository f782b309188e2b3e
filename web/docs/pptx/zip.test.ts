// @vitest-environment node
import { strToU8, unzipSync } from 'fflate';
import { describe, expect, it } from 'vitest';
import { sameBytes } from './testing/deck';
import { crc32, listZip, packageWithinLimits, readZip, writeZip } from './zip';

const enc = (text: string) => strToU8(text);

function sample(): Map<string, Uint8Array> {
  const noise = new Uint8Array(4096);
  let seed = 7;
  for (let i = 0; i < noise.length; i++) noise[i] = (seed = (seed * 1103515245 + 12345) >>> 0) >>> 24;
  return new Map([
    ['[Content_Types].xml', enc('<Types/>'.repeat(200))],
    ['empty.txt', new Uint8Array(0)],
    ['ppt/media/noise.bin', noise],
    ['ppt/名前.xml', enc('<x>日本語</x>')],
  ]);
}

/** Offset of the central directory and of the end record of an archive written by writeZip. */
function layout(zip: Uint8Array) {
  const view = new DataView(zip.buffer, zip.byteOffset, zip.byteLength);
  const end = zip.length - 22;
  return { view, end, central: view.getUint32(end + 16, true) };
}

describe('crc32', () => {
  it('matches the standard check values', () => {
    expect(crc32(enc('123456789'))).toBe(0xcbf43926);
    expect(crc32(new Uint8Array(0))).toBe(0);
    expect(crc32(enc('The quick brown fox jumps over the lazy dog'))).toBe(0x414fa339);
  });
});

describe('writeZip and readZip', () => {
  it('round-trips names, bytes and order, and an independent reader agrees', () => {
    const parts = sample();
    const zip = writeZip(parts);
    const back = readZip(zip);
    expect([...back.keys()]).toEqual([...parts.keys()]);
    for (const [name, bytes] of parts) expect(sameBytes(back.get(name), bytes)).toBe(true);
    const independent = unzipSync(zip);
    expect(Object.keys(independent).sort()).toEqual([...parts.keys()].sort());
    for (const [name, bytes] of parts) expect(sameBytes(independent[name], bytes)).toBe(true);
  });

  it('stores empty and incompressible parts and deflates the rest, with CRCs in the central directory', () => {
    const parts = sample();
    const zip = writeZip(parts);
    const { view, central } = layout(zip);
    const seen: Record<string, { method: number; crc: number; compressed: number; size: number }> = {};
    let at = central;
    for (let i = 0; i < parts.size; i++) {
      const nameLength = view.getUint16(at + 28, true);
      const name = new TextDecoder().decode(zip.subarray(at + 46, at + 46 + nameLength));
      seen[name] = {
        method: view.getUint16(at + 10, true),
        crc: view.getUint32(at + 16, true),
        compressed: view.getUint32(at + 20, true),
        size: view.getUint32(at + 24, true),
      };
      expect(view.getUint16(at + 8, true)).toBe(0x0800);
      at += 46 + nameLength;
    }
    expect(seen['empty.txt']).toEqual({ method: 0, crc: 0, compressed: 0, size: 0 });
    expect(seen['ppt/media/noise.bin'].method).toBe(0);
    expect(seen['[Content_Types].xml'].method).toBe(8);
    expect(seen['[Content_Types].xml'].crc).toBe(crc32(parts.get('[Content_Types].xml')!));
  });

  it('reads an archive with a 100-byte comment', () => {
    const zip = writeZip(sample());
    const commented = new Uint8Array(zip.length + 100);
    commented.set(zip);
    commented.fill(0x41, zip.length);
    new DataView(commented.buffer).setUint16(zip.length - 2, 100, true);
    expect([...readZip(commented).keys()]).toEqual([...sample().keys()]);
  });

  it('lets a later entry of the same name replace the earlier', () => {
    const first = writeZip(new Map([['a.txt', enc('one')], ['b.txt', enc('two')]]));
    // Rename b.txt to a.txt in both headers.
    const bytes = first.slice();
    const text = new TextDecoder('latin1').decode(bytes);
    let at = text.indexOf('b.txt');
    while (at >= 0) {
      bytes[at] = 'a'.charCodeAt(0);
      at = text.indexOf('b.txt', at + 1);
    }
    const parts = readZip(bytes);
    expect(parts.size).toBe(1);
    expect(new TextDecoder().decode(parts.get('a.txt'))).toBe('two');
  });

  it('refuses more than 65,535 entries', () => {
    const many = new Map<string, Uint8Array>();
    for (let i = 0; i <= 65_535; i++) many.set(`f${i}`, new Uint8Array(0));
    expect(() => writeZip(many)).toThrow('zip: too many entries (zip64 unsupported)');
  });
});

describe('readZip on broken and hostile input', () => {
  const base = writeZip(new Map([['a.xml', enc('<a>hello hello hello hello hello</a>')], ['b.bin', enc('xyz')]]));

  function mutate(change: (view: DataView, zip: Uint8Array, at: { end: number; central: number }) => void): Uint8Array {
    const zip = base.slice();
    const { view, end, central } = layout(zip);
    change(view, zip, { end, central });
    return zip;
  }

  const cases: Array<[string, Uint8Array, string]> = [
    ['fewer than 22 bytes', new Uint8Array(21), 'zip: file too small'],
    ['text, not a zip', enc('just some text that is long enough to be scanned'), 'zip: end of central directory not found (not a zip archive)'],
    ['a wrong central signature', mutate((view, _zip, at) => view.setUint32(at.central, 0x12345678, true)), 'zip: broken central directory'],
    ['a central directory past the end', mutate((view, _zip, at) => view.setUint32(at.end + 16, base.length + 10, true)), 'zip: broken central directory'],
    ['more entries than the directory holds', mutate((view, _zip, at) => view.setUint16(at.end + 10, 3, true)), 'zip: broken central directory'],
    ['a wrong local signature', mutate((view) => view.setUint32(0, 0, true)), 'zip: broken local header for a.xml'],
    ['a local header offset past the end', mutate((view, _zip, at) => view.setUint32(at.central + 42, base.length - 5, true)), 'zip: broken local header for a.xml'],
    ['compressed data past the end (truncated)', mutate((view, _zip, at) => view.setUint32(at.central + 20, base.length, true)), 'zip: broken local header for a.xml'],
    ['data longer than the declared size', mutate((view, _zip, at) => view.setUint32(at.central + 24, 5, true)), 'zip: broken local header for a.xml'],
    ['data shorter than the declared size', mutate((view, _zip, at) => view.setUint32(at.central + 24, 5000, true)), 'zip: broken local header for a.xml'],
    ['an unknown method', mutate((view, _zip, at) => view.setUint16(at.central + 10, 12, true)), 'zip: unsupported compression method 12 for a.xml'],
    ['declared sizes above 512 MiB', mutate((view, _zip, at) => view.setUint32(at.central + 24, 0xfff00000, true)), 'zip: archive too large'],
  ];

  it.each(cases)('%s', (_label, bytes, message) => {
    expect(() => readZip(bytes)).toThrow(message);
  });

  it('reports a truncated file as not a zip', () => {
    expect(() => readZip(base.subarray(0, base.length - 30))).toThrow('zip: end of central directory not found (not a zip archive)');
  });
});

describe('the head of an entry', () => {
  const words = (count: number) => Array.from({ length: count }, (_, i) => `word${(i * 7919) % 1000} `).join('');
  const parts = new Map([
    ['stored.bin', new Uint8Array(3000).map((_, i) => (i * 131) % 251)],
    ['small.xml', enc('<a>short</a>')],
    ['long.xml', enc(`<a>${words(400_000)}</a>`)],
  ]);

  it.each([
    ['stored.bin', 100],
    ['stored.bin', 5000],
    ['small.xml', 4],
    ['small.xml', 1000],
    ['long.xml', 65_536],
  ])('of %s up to %i bytes is its start', (name, limit) => {
    const whole = parts.get(name)!;
    expect(sameBytes(listZip(writeZip(parts)).get(name)!.head(limit), whole.subarray(0, limit))).toBe(true);
  });

  it('is read without inflating the rest of the entry', () => {
    const zip = writeZip(parts);
    const view = new DataView(zip.buffer);
    const nameBytes = enc('long.xml');
    // The local header of long.xml, then its deflate stream; the second half of the stream is ruined.
    const at = zip.findIndex((_, i) => view.getUint32(i, true) === 0x04034b50 && nameBytes.every((byte, k) => zip[i + 30 + k] === byte));
    const start = at + 30 + nameBytes.length;
    const packed = view.getUint32(at + 18, true);
    zip.fill(0xff, start + packed / 2, start + packed);
    const entry = listZip(zip).get('long.xml')!;
    expect(() => entry()).toThrow('zip: broken local header for long.xml');
    expect(sameBytes(entry.head(1000), parts.get('long.xml')!.subarray(0, 1000))).toBe(true);
  });
});

describe('packageWithinLimits', () => {
  const limits = { xmlPartBytes: 1000, partBytes: 4000, totalBytes: 6000 };
  const pack = (parts: Array<[string, number]>) => writeZip(new Map(parts.map(([name, size]) => [name, new Uint8Array(size).fill(32)])));

  it.each([
    ['small parts', [['a.xml', 1000], ['b.png', 4000]], true],
    ['an XML part past its limit', [['ppt/presentation.xml', 1001]], false],
    ['a relationships part past the XML limit', [['_rels/.rels', 1001]], false],
    ['another part past its limit', [['media/a.png', 4001]], false],
    ['parts that pass one by one but not together', [['a.png', 4000], ['b.png', 2001]], false],
  ] as Array<[string, Array<[string, number]>, boolean]>)('%s', (_label, parts, within) => {
    expect(packageWithinLimits(pack(parts), limits)).toBe(within);
  });

  it('fails a part that inflates past the size its header declares', () => {
    const zip = pack([['a.xml', 900]]);
    const { view, central } = layout(zip);
    view.setUint32(central + 24, 10, true);
    expect(() => packageWithinLimits(zip, limits)).toThrow('zip: broken local header for a.xml');
  });
});
