// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { CanvasEdge, CanvasNode } from './format';
import {
  cardsInArea,
  edgeArrowHead,
  fitViewport,
  groupMembers,
  overviewBounds,
  routeCanvasEdge,
  smoothStrokePath,
  strokesNear,
  wrapCardText,
  zoomViewportAt,
} from './geometry';

const box = (id: string, x: number, y: number, width = 100, height = 100, extra: Partial<CanvasNode> = {}): CanvasNode => ({
  id,
  type: 'text',
  text: '',
  x,
  y,
  width,
  height,
  ...extra,
});
const edge = (extra: Partial<CanvasEdge> = {}): CanvasEdge => ({ id: 'e', fromNode: 'a', toNode: 'b', ...extra });

describe('routeCanvasEdge', () => {
  it('joins two cards side by side right to left with a curve', () => {
    const route = routeCanvasEdge(edge(), box('a', 0, 0), box('b', 300, 0));
    expect(route.path).toBe('M 100 50 C 200 50 200 50 300 50');
    expect(route).toMatchObject({ fromSide: 'right', toSide: 'left', straight: false, label: { x: 200, y: 50 } });
  });

  it.each([
    ['capped at 200 beyond 400 apart', 1000, 'M 100 50 C 300 50 800 50 1000 50'],
    ['raised to 40 below 80 apart', 150, 'M 100 50 C 140 50 110 50 150 50'],
  ])('control distance %s', (_, x, path) => {
    expect(routeCanvasEdge(edge(), box('a', 0, 0), box('b', x, 0)).path).toBe(path);
  });

  it.each([
    [{ x: -300, y: 0 }, 'left', 'right'],
    [{ x: 0, y: 300 }, 'bottom', 'top'],
    [{ x: 0, y: -300 }, 'top', 'bottom'],
    [{ x: 200, y: 200 }, 'right', 'left'],
  ])('picks automatic sides for a card at %o', (at, fromSide, toSide) => {
    expect(routeCanvasEdge(edge(), box('a', 0, 0), box('b', at.x, at.y))).toMatchObject({ fromSide, toSide });
  });

  it('honours given sides, ignores unknown ones, and draws straight lines', () => {
    const route = routeCanvasEdge(edge({ fromSide: 'bottom', toSide: 'middle', lineStyle: 'straight' }), box('a', 0, 0), box('b', 300, 0));
    expect(route).toMatchObject({ fromSide: 'bottom', toSide: 'left', straight: true, path: 'M 50 100 L 300 50', label: { x: 175, y: 75 } });
  });

  it.each([
    [{}, false, true],
    [{ toEnd: 'none', fromEnd: 'arrow' }, true, false],
    [{ fromEnd: 'arrow' }, true, true],
    [{ toEnd: 'none' }, false, false],
    [{ toEnd: 'bogus' }, false, true],
  ])('ends %o: start arrow %s, end arrow %s', (ends, start, end) => {
    const route = routeCanvasEdge(edge(ends), box('a', 0, 0), box('b', 300, 0));
    expect(route.fromArrow !== null).toBe(start);
    expect(route.toArrow !== null).toBe(end);
  });

  it('points an end arrow away from its control point', () => {
    const route = routeCanvasEdge(edge({ lineStyle: 'straight' }), box('a', 0, 0), box('b', 300, 0));
    expect(route.toArrow).toEqual([
      { x: 300, y: 50 },
      { x: 288, y: 45 },
      { x: 288, y: 55 },
    ]);
  });
});

describe('edgeArrowHead', () => {
  it('puts the base 12 to the right of the tip when the points coincide', () => {
    expect(edgeArrowHead({ x: 10, y: 10 }, { x: 10, y: 10 })).toEqual([
      { x: 10, y: 10 },
      { x: 22, y: 15 },
      { x: 22, y: 5 },
    ]);
  });
});

describe('smoothStrokePath', () => {
  it.each([
    [[], ''],
    [[1, 2], 'M 1 2 L 1 2'],
    [[1, 2, 3, 4], 'M 1 2 L 3 4'],
    [[0, 0, 10, 0, 10, 10, 0, 10], 'M 0 0 Q 10 0 10 5 Q 10 10 5 10 L 0 10'],
    [[0.1, 0.2, 0.30000000000000004, 1], 'M 0.1 0.2 L 0.30000000000000004 1'],
  ])('%o → %s', (points, path) => {
    expect(smoothStrokePath(points)).toBe(path);
  });
});

describe('strokesNear', () => {
  const dot = box('dot', 100, 100, 10, 10, { kind: 'draw', points: [5, 5] });
  const line = box('line', 0, 0, 100, 10, { kind: 'draw', points: [0, 5, 100, 5], strokeWidth: 10 });
  const plain = box('note', 0, 0, 500, 500);
  it.each([
    ['the dot within radius plus half the stroke', { x: 105 + 12 + 2, y: 105 }, ['dot']],
    ['just beyond the dot', { x: 105 + 12 + 2.01, y: 105 }, []],
    ['beside the segment', { x: 50, y: 5 + 12 + 5 }, ['line']],
    ['past the segment’s end', { x: 100 + 17.01, y: 5 }, []],
    ['near the segment’s end', { x: 100 + 17, y: 5 }, ['line']],
  ])('%s', (_, point, hits) => {
    expect(strokesNear([dot, line, plain], point, 12).map((n) => n.id)).toEqual(hits);
  });
});

describe('wrapCardText', () => {
  it.each<[string, string, number, string[]]>([
    ['words that fit', 'one two', 100, ['one two']],
    ['a word moves whole to the next line', 'aaa bbbb', 5 * 6, ['aaa', 'bbbb']],
    ['paragraphs each give a line', 'a\n\nb', 100, ['a', '', 'b']],
    ['leading and trailing spaces', '  a  ', 100, ['a']],
    ['a long word at a line start breaks by character', 'x'.repeat(100), 10 * 6, Array(10).fill('x'.repeat(10))],
    ['the same word after text moves whole', `ab ${'x'.repeat(100)}`, 10 * 6, ['ab', 'x'.repeat(100)]],
    ['Japanese wraps between any two characters', 'あいうえおかき', 30, ['あいう', 'えおか', 'き']],
    ['closing marks never start a line', 'あいう。えお）', 30, ['あいう。', 'えお）']],
    ['a closing bracket stays', 'あいう）え', 30, ['あいう）', 'え']],
    ['a character beyond the basic plane stays whole', '😀😀😀', 10, ['😀', '😀', '😀']],
    ['white space beyond ASCII separates words', 'ab\u3000cd\u00a0ef\tg', 100, ['ab cd ef g']],
  ])('%s', (_, text, width, lines) => {
    expect(wrapCardText(text, width, 10)).toEqual(lines);
  });
});

/**
 * The wrapping rules written as plainly as possible: split into paragraphs, cut into tokens,
 * sum widths character by character. The wrapper must give the same lines.
 */
function plainWrap(text: string, maxWidth: number, fontSize: number): string[] {
  const isWide = (code: number) =>
    (code >= 4352 && code <= 4607) ||
    (code >= 11904 && code <= 42191) ||
    (code >= 44032 && code <= 55203) ||
    (code >= 63744 && code <= 64255) ||
    (code >= 65072 && code <= 65135) ||
    (code >= 65280 && code <= 65376) ||
    (code >= 65504 && code <= 65510);
  const charWidth = (char: string) => (isWide(char.codePointAt(0) as number) ? fontSize : 0.6 * fontSize);
  const lines: string[] = [];
  for (const paragraph of text.split(/\r\n|\r|\n/)) {
    const tokens = paragraph.match(/\s+|[\x21-\x7e]+|[\ud800-\udbff][\udc00-\udfff]|[^]/g) ?? [];
    let line = '';
    let width = 0;
    const finish = () => {
      lines.push(line.trimEnd());
      line = '';
      width = 0;
    };
    for (const token of tokens) {
      if (/\s/.test(token[0])) {
        if (line !== '') {
          line += ' ';
          width += 0.6 * fontSize;
        }
        continue;
      }
      let tokenWidth = 0;
      for (const char of token) tokenWidth += charWidth(char);
      if (!(width + tokenWidth <= maxWidth || line === '' || '、。，．）」』】〕！？…ー'.includes(token))) {
        finish();
        line = token;
        width = tokenWidth;
      } else if (tokenWidth <= maxWidth) {
        line += token;
        width += tokenWidth;
      } else {
        for (const char of token) {
          const w = charWidth(char);
          if (line !== '' && width + w > maxWidth) finish();
          line += char;
          width += w;
        }
      }
    }
    finish();
  }
  return lines;
}

describe('wrapCardText against the plain rules', () => {
  // Pieces that meet every rule: runs of spaces of every kind, line breaks of every kind, wide
  // and narrow characters, closing marks, pairs and lone halves of surrogates, long words.
  const pieces = [
    'a', 'word', 'Card 12', ' ', '  ', '\t', '\u00a0', '\u3000', '\u2028', '\u200b', '\n', '\r\n', '\r', '\n\n',
    'あ', '漢字', '。', '）', '、', 'ー', '😀', '\ud800', '\udc00', 'é', 'x'.repeat(30), '-'.repeat(13), '&<>"', '\u0007',
  ];
  let seed = 7;
  const random = (n: number) => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return Math.floor(seed / 65536) % n;
  };
  const cases: [string, number, number][] = [];
  for (let i = 0; i < 3000; i += 1) {
    let text = '';
    for (let count = random(14); count > 0; count -= 1) text += pieces[random(pieces.length)];
    cases.push([text, [4, 6, 10, 20, 36.4, 56, 100, 236][random(8)], [10, 12, 14, 16][random(4)]]);
  }

  it('gives the same lines for texts built from every kind of piece', () => {
    for (const [text, width, size] of cases) {
      expect([text, width, size, wrapCardText(text, width, size)]).toEqual([text, width, size, plainWrap(text, width, size)]);
    }
  });

  it('gives the first lines only when asked for a number of them', () => {
    for (const [i, [text, width, size]] of cases.entries()) {
      const limit = 1 + (i % 4);
      expect([text, width, size, limit, wrapCardText(text, width, size, limit)]).toEqual([
        text,
        width,
        size,
        limit,
        plainWrap(text, width, size).slice(0, limit),
      ]);
    }
  });
});

describe('viewport', () => {
  it('zooms around a screen point, within 0.25 and 2', () => {
    const view = zoomViewportAt({ x: 10, y: 20, zoom: 1 }, { x: 110, y: 220 }, 1.5);
    expect(view).toEqual({ x: -40, y: -80, zoom: 1.5 });
    // The board point under the screen point stays: (110 - 10) / 1 = (110 - -40) / 1.5.
    expect(zoomViewportAt({ x: 0, y: 0, zoom: 1.5 }, { x: 0, y: 0 }, 10).zoom).toBe(2);
    expect(zoomViewportAt({ x: 0, y: 0, zoom: 0.3 }, { x: 0, y: 0 }, 0.1).zoom).toBe(0.25);
  });

  it('fits cards into a surface', () => {
    expect(fitViewport([], 800, 600)).toEqual({ x: 0, y: 0, zoom: 1 });
    expect(fitViewport([box('a', 0, 0)], 0, 600)).toEqual({ x: 0, y: 0, zoom: 1 });
    expect(fitViewport([box('a', 0, 0, 350, 100)], 400, 400)).toEqual({ x: 25, y: 150, zoom: 1 });
    expect(fitViewport([box('a', 0, 0, 10, 10)], 400, 400).zoom).toBe(2);
  });

  it('grows the overview around the visible area and the cards', () => {
    expect(overviewBounds([box('a', 100, 100)], { x: 0, y: 0, width: 50, height: 50 })).toEqual({ x: -20, y: -20, width: 240, height: 240 });
    expect(overviewBounds([box('a', 0, 0, 1000, 10)], { x: 0, y: 0, width: 10, height: 10 })).toEqual({ x: -50, y: -50, width: 1100, height: 110 });
  });
});

describe('selection geometry', () => {
  const group = box('g', 0, 0, 200, 200, { type: 'group' });
  const cards = [group, box('in', 0, 0, 200, 100), box('half', 150, 150), box('out', 300, 300)];
  it('takes the cards wholly inside a group, touching counts', () => {
    expect(groupMembers(group, cards).map((n) => n.id)).toEqual(['in']);
  });

  it('selects the same cards whichever way the area is drawn; a half-covered group is not chosen', () => {
    const forward = cardsInArea(cards, { x: 100, y: 50, width: 300, height: 300 }).map((n) => n.id);
    const backward = cardsInArea(cards, { x: 400, y: 350, width: -300, height: -300 }).map((n) => n.id);
    expect(forward).toEqual(['in', 'half', 'out']);
    expect(backward).toEqual(forward);
    expect(cardsInArea(cards, { x: 0, y: 0, width: 200, height: 200 }).map((n) => n.id)).toEqual(['g', 'in', 'half']);
    // Touching without overlap does not select a card.
    expect(cardsInArea(cards, { x: 400, y: 300, width: 10, height: 10 })).toEqual([]);
  });
});
