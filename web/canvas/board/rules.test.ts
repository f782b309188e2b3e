// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { cardToolbarPlacement, ctrlWheelZoomFactor, edgeHitWidth, isDoubleTap, keyboardScroll, openableFilePath, openableLinkUrl, resizedSize } from './rules';

describe('"Open" guards', () => {
  it.each([
    ['docs/plan.md', true],
    ['README.md', true],
    ['docs/../plan.md', false],
    ['docs/./plan.md', false],
    ['docs//plan.md', false],
    ['/docs/plan.md', false],
    ['docs/plan.md/', false],
    ['docs\\plan.md', false],
    ['docs/%2e%2e/plan.md', false],
    ['docs/%2E%2E/plan.md', false],
    ['docs%2fplan.md', false],
    ['docs%5Cplan.md', false],
    ['docs/50%25.md', true],
    ['docs/pl\u0007an.md', false],
    ['', false],
  ])('file path %j → %s', (path, ok) => expect(openableFilePath(path)).toBe(ok));

  it.each([
    ['https://example.org/a', true],
    ['http://example.org', true],
    ['HTTPS://example.org', true],
    ['javascript:alert(1)', false],
    ['ftp://example.org', false],
    ['file:///etc/passwd', false],
    ['example.org', false],
    ['https://', false],
  ])('link %j → %s', (url, ok) => expect(openableLinkUrl(url)).toBe(ok));
});

describe('selection toolbar placement', () => {
  it.each([
    // card left/top/width/height, surface width → centre, y, above
    [{ left: 400, top: 300, width: 200, height: 100 }, 1200, 500, 292, true],
    [{ left: 400, top: 100, width: 200, height: 100 }, 1200, 500, 208, false],
    [{ left: 400, top: 112, width: 200, height: 100 }, 1200, 500, 104, true],
    [{ left: -500, top: 300, width: 200, height: 100 }, 1200, 72 + 224, 292, true],
    [{ left: 1500, top: 300, width: 200, height: 100 }, 1200, 1200 - 12 - 224, 292, true],
    [{ left: 0, top: 300, width: 10, height: 10 }, 300, 72 + 102, 292, true],
  ])('%j on %d', (card, width, centerX, y, above) => {
    expect(cardToolbarPlacement(card, width)).toEqual({ centerX, y, above });
  });
});

describe('touch and input rules', () => {
  const first = { id: 'a', at: 1000, x: 100, y: 100 };
  it.each([
    ['a second tap soon after on the same card', { id: 'a', at: 1300, x: 110, y: 110 }, 0, true],
    ['too late', { id: 'a', at: 1351, x: 100, y: 100 }, 0, false],
    ['too far', { id: 'a', at: 1100, x: 125, y: 100 }, 0, false],
    ['another card', { id: 'b', at: 1100, x: 100, y: 100 }, 0, false],
    ['a tap that moved too much', { id: 'a', at: 1100, x: 100, y: 100 }, 11, false],
  ])('double tap: %s', (_name, tap, moved, expected) => expect(isDoubleTap(first, tap, moved)).toBe(expected));

  it('keeps the edited card 16 pixels above the visible bottom, else below the top', () => {
    expect(keyboardScroll(100, 200, 400, 0)).toBe(0);
    expect(keyboardScroll(300, 400, 300, 0)).toBe(-116);
    // A card taller than the space stops at 16 pixels below the surface top.
    expect(keyboardScroll(100, 900, 300, 0)).toBe(-84);
  });

  it('zooms with Ctrl + wheel only for pixel deltas of at least 40', () => {
    expect(ctrlWheelZoomFactor(39, 0)).toBeNull();
    expect(ctrlWheelZoomFactor(-39.9, 0)).toBeNull();
    expect(ctrlWheelZoomFactor(100, 1)).toBeNull();
    expect(ctrlWheelZoomFactor(40, 0)).toBeCloseTo(Math.exp(-0.06));
    expect(ctrlWheelZoomFactor(-100, 0)).toBeCloseTo(Math.exp(0.15));
  });

  it('resizing stops at 80 × 60 and connection bands widen on touch', () => {
    expect(resizedSize({ width: 200, height: 100 }, -500, -500, 1)).toEqual({ width: 80, height: 60 });
    expect(resizedSize({ width: 200, height: 100 }, 50, 30, 2)).toEqual({ width: 225, height: 115 });
    expect(edgeHitWidth(false, 0.25)).toBe(16);
    expect(edgeHitWidth(true, 0.5)).toBe(56);
    expect(edgeHitWidth(true, 2)).toBe(16);
  });
});
