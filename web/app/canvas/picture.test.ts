// @vitest-environment node
import { JSDOM } from 'jsdom';
import { describe, expect, it } from 'vitest';
import type { CanvasDocument, CanvasNode } from './format';
import { cardTextSvg, escapeSvgText, fixed1, renderCanvasSvg } from './picture';

const { DOMParser } = new JSDOM('').window;

/** The picture as an XML document; fails on text that is not well-formed. */
function parseSvg(svg: string): Document {
  const parsed = new DOMParser().parseFromString(svg, 'image/svg+xml');
  const error = parsed.getElementsByTagName('parsererror')[0];
  if (error) throw new Error(`not well-formed: ${error.textContent}`);
  return parsed;
}

const card = (id: string, x: number, y: number, extra: Partial<CanvasNode> = {}): CanvasNode => ({
  id,
  type: 'text',
  text: '',
  x,
  y,
  width: 100,
  height: 100,
  ...extra,
});
const canvas = (nodes: CanvasNode[], edges: CanvasDocument['edges'] = []): CanvasDocument => ({ nodes, edges });

describe('cardTextSvg', () => {
  it('shows at most two lines in a 60-high card at size 14, the second ending in an ellipsis', () => {
    const svg = cardTextSvg('one\ntwo\nthree', { x: 0, y: 0, width: 200, height: 60 }, 14, '#111827', 'start');
    const text = parseSvg(`<svg xmlns="http://www.w3.org/2000/svg">${svg}</svg>`).getElementsByTagName('text')[0];
    const spans = Array.from(text.getElementsByTagName('tspan'));
    expect(spans.map((s) => s.textContent)).toEqual(['one', 'two…']);
    // Baselines: 6 + 18.9 × 0.8 and 6 + 18.9 × 1.8, one decimal.
    expect(spans.map((s) => [s.getAttribute('x'), s.getAttribute('y')])).toEqual([
      ['12', '21.1'],
      ['12', '40.0'],
    ]);
    expect(text.getAttribute('font-family')).toBe('Noto Sans JP, sans-serif');
    expect(text.getAttribute('text-anchor')).toBe('start');
  });

  it('centres a block of lines for middle alignment', () => {
    const svg = cardTextSvg('Hi', { x: 0, y: 0, width: 200, height: 140 }, 14, '#111827', 'middle');
    // top = (140 - 18.9) / 2 = 60.55; baseline 60.55 + 15.12
    expect(svg).toContain('<tspan x="100" y="75.7">Hi</tspan>');
    expect(svg).toContain('text-anchor="middle"');
  });

  it('writes nothing for text of empty lines', () => {
    expect(cardTextSvg('', { x: 0, y: 0, width: 200, height: 60 }, 14, '#000', 'start')).toBe('');
    expect(cardTextSvg(' \n ', { x: 0, y: 0, width: 200, height: 60 }, 14, '#000', 'start')).toBe('');
  });
});

describe('fixed1', () => {
  it('writes what toFixed(1) writes, at ties and far out too, and minus zero as 0.0', () => {
    const values = [0, -0, 5, -5, 0.04, -0.04, 0.05, 0.15, 0.25, 1.45, -1.45, 2.675, 1.05, -1.25, 99.95, 12345.678, -0.96, 1e14 + 0.3, 1e16, 1e21, NaN];
    for (let i = 0; i < 2000; i += 1) values.push(Math.sin(i) * 10 ** (i % 7), i / 20, -i / 20);
    for (const value of values) {
      const expected = value.toFixed(1);
      expect([value, fixed1(value)]).toEqual([value, expected === '-0.0' ? '0.0' : expected]);
    }
  });
});

describe('escapeSvgText', () => {
  it.each([
    ['a<b&c>"d"', 'a&lt;b&amp;c&gt;&quot;d&quot;'],
    ['tab\tline\nreturn\r', 'tab\tline\nreturn\r'],
    ['bell\u0007null\u0000esc\u001b', 'bellnullesc'],
    ['\ufffe\uffffok', 'ok'],
    ['lone \ud800 high, lone \udc00 low', 'lone  high, lone  low'],
    ['pair 😀 kept', 'pair 😀 kept'],
    // Each character that needs escaping, alone among plain ones.
    ['x>y', 'x&gt;y'],
    ['x"y', 'x&quot;y'],
    ['x&y', 'x&amp;y'],
    ['x<y', 'x&lt;y'],
    ['x\u001fy\u000by\u000cy', 'xyyy'],
    ['x\udfffy', 'xy'],
    ['x\uffffy', 'xy'],
    ["plain = ?'!~ \u00ff\u3000\ud7ff\ufffd", "plain = ?'!~ \u00ff\u3000\ud7ff\ufffd"],
  ])('%j → %j', (input, output) => {
    expect(escapeSvgText(input)).toBe(output);
  });
});

describe('renderCanvasSvg', () => {
  it('draws an empty document as a 440 × 320 white picture', () => {
    const picture = renderCanvasSvg(canvas([]));
    expect(picture).toMatchObject({ width: 440, height: 320 });
    const svg = parseSvg(picture.svg).documentElement;
    expect(svg.getAttribute('viewBox')).toBe('0 0 440 320');
    expect(svg.getElementsByTagName('rect')[0].getAttribute('fill')).toBe('#ffffff');
    expect(svg.getElementsByTagName('g')[0].getAttribute('transform')).toBe('translate(60 60)');
  });

  it('scales a 4000-wide canvas down to 1600', () => {
    const picture = renderCanvasSvg(canvas([card('a', 0, 0, { width: 3880, height: 380 })]));
    expect(picture).toMatchObject({ width: 1600, height: 200 });
    expect(parseSvg(picture.svg).documentElement.getAttribute('viewBox')).toBe('0 0 4000 500');
  });

  it('frames the focus card but draws every card', () => {
    const picture = renderCanvasSvg(canvas([card('a', 0, 0), card('b', 1000, 500)]), { focusNodeId: 'b', showIds: false });
    expect(picture).toMatchObject({ width: 220, height: 220 });
    const svg = parseSvg(picture.svg);
    expect(svg.getElementsByTagName('g')[0].getAttribute('transform')).toBe('translate(-940 -440)');
    expect(Array.from(svg.querySelectorAll('[data-id]')).map((e) => e.getAttribute('data-id'))).toEqual(['a', 'b']);
    expect(svg.getElementsByTagName('text')).toHaveLength(0);
  });

  it('draws groups, then cards, then connections, then ids', () => {
    const picture = renderCanvasSvg(
      canvas(
        [
          card('n', 0, 0, { text: 'note' }),
          card('g', -50, -50, { type: 'group', label: 'Team', width: 500, height: 300 }),
          card('s', 300, 0, { kind: 'sticky', color: '1' }),
          card('h', 0, 200, { kind: 'shape', shape: 'diamond' }),
          card('d', 300, 200, { kind: 'draw', points: [0, 0, 10, 10] }),
          { id: 'f', type: 'file', file: 'docs/a.md', x: 600, y: 0, width: 300, height: 100 },
        ],
        [{ id: 'e', fromNode: 'n', toNode: 's', label: 'next', color: '#00ff00', fromEnd: 'arrow' }],
      ),
    );
    const svg = parseSvg(picture.svg);
    const order = Array.from(svg.getElementsByTagName('g')[0].children).map(
      (e) => `${e.tagName}:${e.getAttribute('data-id') ?? e.getAttribute('data-edge') ?? e.textContent}`,
    );
    expect(order).toEqual([
      'rect:g',
      'text:Team',
      'rect:n',
      'text:note',
      'rect:s',
      'polygon:h',
      'path:d',
      'rect:f',
      'text:file: docs/a.md',
      'path:e',
      'polygon:',
      'polygon:',
      'text:next',
      'text:n',
      'text:g',
      'text:s',
      'text:h',
      'text:d',
      'text:f',
    ]);
    expect(svg.querySelector('[data-id="s"]')?.getAttribute('fill')).toBe('#fb464c');
    expect(svg.querySelector('[data-id="h"]')?.getAttribute('points')).toBe('50,200 100,250 50,300 0,250');
    expect(svg.querySelector('[data-id="d"]')?.getAttribute('d')).toBe('M 300 200 L 310 210');
    expect(svg.querySelector('[data-edge="e"]')?.getAttribute('d')).toBe('M 100 50 C 200 50 200 50 300 50');
    expect(svg.querySelector('[data-edge="e"]')?.getAttribute('stroke')).toBe('#00ff00');
    expect(svg.getElementsByTagName('polygon')[1].getAttribute('points')).toBe('100.0,50.0 112.0,55.0 112.0,45.0');
  });

  it('escapes ids and labels and leaves out characters XML forbids', () => {
    const picture = renderCanvasSvg(
      canvas(
        [card('a<&"b', 0, 0, { text: 'x\u0001y \ud800 <tag> & "q"', width: 400 }), card('c', 500, 0, { type: 'group', label: 'A&B\uffff' })],
        [{ id: 'e<1>', fromNode: 'a<&"b', toNode: 'c', label: '<go>\u0000' }],
      ),
    );
    expect(picture.svg).toContain('data-id="a&lt;&amp;&quot;b"');
    expect(picture.svg).not.toMatch(/[\u0000-\u0008\ud800\uffff]/);
    const svg = parseSvg(picture.svg);
    expect(svg.querySelector('[data-edge]')?.getAttribute('data-edge')).toBe('e<1>');
    const texts = Array.from(svg.getElementsByTagName('text')).map((t) => t.textContent);
    expect(texts).toContain('xy  <tag> & "q"');
    expect(texts).toContain('<go>');
    expect(texts).toContain('A&B');
  });

  it('draws colours it cannot resolve in the default colour', () => {
    const picture = renderCanvasSvg(canvas([card('a', 0, 0, { color: 7 }), card('b', 300, 0, { color: 'red', kind: 'sticky' })]));
    const svg = parseSvg(picture.svg);
    expect(svg.querySelector('[data-id="a"]')?.getAttribute('stroke')).toBe('#9ca3af');
    expect(svg.querySelector('[data-id="b"]')?.getAttribute('fill')).toBe('#e0de71');
  });

  it('skips a connection whose card is missing', () => {
    const picture = renderCanvasSvg(canvas([card('a', 0, 0)], [{ id: 'e', fromNode: 'a', toNode: 'zz' }]));
    expect(picture.svg).not.toContain('data-edge');
  });
});
