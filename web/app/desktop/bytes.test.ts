import { Buffer } from 'node:buffer';
import { describe, expect, it } from 'vitest';
import { base64ToBytes, blobToBase64, bytesToBase64, bytesToText } from './bytes';

function pattern(length: number): Uint8Array {
  return Uint8Array.from({ length }, (_, i) => (i * 31 + (i >> 8)) & 0xff);
}

describe('byte helpers', () => {
  it.each([0, 1, 2, 3, 32_767, 32_768, 32_769, 100_000])('base64 of %i bytes matches a reference and reads back', (length) => {
    const bytes = pattern(length);
    const encoded = bytesToBase64(bytes);
    expect(encoded).toBe(Buffer.from(bytes).toString('base64'));
    expect(base64ToBytes(encoded)).toEqual(bytes);
  });

  it('decodes UTF-8 text', () => {
    expect(bytesToText(new TextEncoder().encode('日本語 ✓'))).toBe('日本語 ✓');
  });

  it('reads a blob into base64 without the data-URL head', async () => {
    const bytes = pattern(1000);
    await expect(blobToBase64(new Blob([bytes as BlobPart], { type: 'application/pdf' }))).resolves.toBe(
      Buffer.from(bytes).toString('base64'),
    );
  });
});
