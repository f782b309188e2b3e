// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  buildFormCard,
  canonicalJson,
  canvasCardLabel,
  canvasExportFileName,
  cardForm,
  exportCanvasJson,
  newCanvasCard,
  parseCanvasJson,
  resolveCanvasColor,
  searchCanvasCards,
  validateCanvasEdge,
  validateCanvasNode,
  type CanvasDocument,
} from './format';

const note = (id: string, extra: Record<string, unknown> = {}) => ({ id, type: 'text', x: 0, y: 0, width: 10, height: 10, text: '', ...extra });
const doc = (nodes: unknown[], edges: unknown[] = []) => JSON.stringify({ nodes, edges });

describe('parseCanvasJson', () => {
  it('throws the JSON parser’s own error on text that is not JSON', () => {
    let parserMessage = '';
    try {
      JSON.parse('{nodes:');
    } catch (error) {
      parserMessage = (error as Error).message;
    }
    expect(() => parseCanvasJson('{nodes:')).toThrow(parserMessage);
  });

  // Each fixture breaks exactly one rule.
  it.each([
    ['[]', 'Invalid canvas'],
    ['null', 'Invalid canvas'],
    ['"canvas"', 'Invalid canvas'],
    ['42', 'Invalid canvas'],
    ['{"nodes":{}}', 'Invalid canvas arrays'],
    ['{"edges":"x"}', 'Invalid canvas arrays'],
    [doc([42]), 'Invalid canvas node id'],
    [doc([[]]), 'Invalid canvas node id'],
    [doc([note('')]), 'Invalid canvas node id'],
    [doc([note('a', { id: 7 })]), 'Invalid canvas node id'],
    [doc([note('a', { type: 'image' })]), 'Invalid canvas node type'],
    [doc([note('a', { x: 10.5 })]), 'Invalid canvas node x'],
    [doc([note('a', { x: 2 ** 53 })]), 'Invalid canvas node x'],
    [doc([note('a', { y: '1' })]), 'Invalid canvas node y'],
    [doc([note('a', { width: null })]), 'Invalid canvas node width'],
    [doc([note('a', { height: 1e300 })]), 'Invalid canvas node height'],
    [doc([note('a', { width: 0 })]), 'Invalid canvas node size'],
    [doc([note('a', { height: -3 })]), 'Invalid canvas node size'],
    [doc([{ id: 'a', type: 'text', x: 0, y: 0, width: 1, height: 1 }]), 'Invalid text'],
    [doc([note('a', { text: 3 })]), 'Invalid text'],
    [doc([note('a', { kind: 'card' })]), 'Invalid canvas node kind'],
    [doc([{ id: 'a', type: 'file', x: 0, y: 0, width: 1, height: 1, file: 'a.md', kind: 'sticky' }]), 'Invalid canvas node kind'],
    [doc([note('a', { kind: 'shape' })]), 'Invalid canvas node shape'],
    [doc([note('a', { kind: 'shape', shape: 'star' })]), 'Invalid canvas node shape'],
    [doc([note('a', { kind: 'draw' })]), 'Invalid canvas drawing'],
    [doc([note('a', { kind: 'draw', points: [1, 2, 3] })]), 'Invalid canvas drawing'],
    [doc([note('a', { kind: 'draw', points: new Array(20_002).fill(1) })]), 'Invalid canvas drawing'],
    [doc([note('a', { kind: 'draw', points: [] })]), 'Invalid canvas drawing'],
    [doc([note('a', { kind: 'draw', points: [1, '2'] })]), 'Invalid canvas drawing'],
    [doc([note('a', { kind: 'draw', points: [1, 2], strokeWidth: 0 })]), 'Invalid canvas drawing'],
    [doc([note('a', { kind: 'draw', points: [1, 2], strokeWidth: 64.5 })]), 'Invalid canvas drawing'],
    [doc([{ id: 'a', type: 'file', x: 0, y: 0, width: 1, height: 1, file: '' }]), 'Invalid file'],
    [doc([{ id: 'a', type: 'link', x: 0, y: 0, width: 1, height: 1 }]), 'Invalid link'],
    [doc([note('a'), note('a')]), 'Duplicate canvas node id'],
    [doc([note('a')], ['e']), 'Invalid canvas edge'],
    [doc([note('a')], [{ id: 'e', fromNode: 'a' }]), 'Invalid canvas edge'],
    [doc([note('a')], [{ id: '', fromNode: 'a', toNode: 'a' }]), 'Invalid canvas edge'],
    [doc([note('a')], [{ id: 'e', fromNode: 'a', toNode: 'a' }, { id: 'e', fromNode: 'a', toNode: 'a' }]), 'Duplicate canvas edge id'],
    [doc([note('a')], [{ id: 'e', fromNode: 'a', toNode: 'b' }]), 'Invalid canvas dangling edge'],
  ])('%s → %s', (text, message) => {
    expect(() => parseCanvasJson(text)).toThrow(new Error(message));
  });

  it.each([
    ['type before geometry', doc([note('a', { type: 'x', x: 0.5 })]), 'Invalid canvas node type'],
    ['x before y', doc([note('a', { x: 'a', y: 'b' })]), 'Invalid canvas node x'],
    ['geometry before size', doc([note('a', { width: 0, height: 1.5 })]), 'Invalid canvas node height'],
    ['size before text', doc([{ id: 'a', type: 'text', x: 0, y: 0, width: 0, height: 1 }]), 'Invalid canvas node size'],
    ['text before kind', doc([{ id: 'a', type: 'text', x: 0, y: 0, width: 1, height: 1, kind: 'x' }]), 'Invalid text'],
    ['the first broken node', doc([note('a', { kind: 'x' }), note('')]), 'Invalid canvas node kind'],
    ['a node before its later duplicate test', doc([note('a'), note('a', { x: 0.5 })]), 'Invalid canvas node x'],
    ['all nodes before any edge', doc([note('a'), note('b', { type: 'x' })], [42]), 'Invalid canvas node type'],
    ['duplicate node before any edge', doc([note('a'), note('a')], [{ id: '' }]), 'Duplicate canvas node id'],
    ['the first broken edge', doc([note('a')], [{ id: 'e', fromNode: 'a', toNode: 'zz' }, 7]), 'Invalid canvas dangling edge'],
  ])('first rule wins: %s', (_, text, message) => {
    expect(() => parseCanvasJson(text)).toThrow(new Error(message));
  });

  it('reads {} and null arrays as empty lists', () => {
    expect(parseCanvasJson('{}')).toEqual({ nodes: [], edges: [] });
    expect(parseCanvasJson('{"nodes":null,"edges":null}')).toEqual({ nodes: [], edges: [] });
  });

  it('accepts a single-dot drawing, a self connection and colours it does not draw', () => {
    const parsed = parseCanvasJson(
      doc(
        [note('a', { kind: 'draw', points: [1, 2] }), note('b', { color: 7 }), note('c', { color: 'red' })],
        [{ id: 'e', fromNode: 'a', toNode: 'a' }],
      ),
    );
    expect(parsed.nodes.map((n) => n.color)).toEqual([undefined, 7, 'red']);
    expect(parsed.edges).toHaveLength(1);
    expect(resolveCanvasColor(parsed.nodes[1].color)).toBeUndefined();
  });

  it('keeps unknown keys at every level, __proto__ as data', () => {
    const text =
      '{"__proto__":{"polluted":true},"theme":"dark","nodes":[{"id":"a","type":"group","x":0,"y":0,"width":5,"height":5,' +
      '"__proto__":{"p":1},"custom":[1]}],"edges":[{"id":"e","fromNode":"a","toNode":"a","__proto__":"edge","w":2}]}';
    const parsed = parseCanvasJson(text);
    expect(Object.getPrototypeOf(parsed)).toBe(Object.prototype);
    expect(Object.hasOwn(parsed, '__proto__')).toBe(true);
    expect(parsed.theme).toBe('dark');
    expect(Object.getOwnPropertyDescriptor(parsed.nodes[0], '__proto__')?.value).toEqual({ p: 1 });
    expect(parsed.nodes[0].custom).toEqual([1]);
    expect(Object.getOwnPropertyDescriptor(parsed.edges[0], '__proto__')?.value).toBe('edge');
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
    const again = parseCanvasJson(exportCanvasJson(parsed));
    expect(canonicalJson(again)).toBe(canonicalJson(parsed));
  });

  it('is what the single-item checks say', () => {
    expect(() => validateCanvasNode(note('a', { x: 1.5 }))).toThrow('Invalid canvas node x');
    expect(() => validateCanvasEdge({ id: 'e', fromNode: 'a', toNode: '' })).toThrow('Invalid canvas edge');
    expect(() => validateCanvasEdge({ id: 'e', fromNode: 'a', toNode: 'b' })).not.toThrow();
  });
});

describe('card forms and colours', () => {
  it.each([
    [{ type: 'text' }, 'note'],
    [{ type: 'text', kind: 'sticky' }, 'sticky'],
    [{ type: 'text', kind: 'shape' }, 'shape'],
    [{ type: 'text', kind: 'draw' }, 'draw'],
    [{ type: 'file' }, 'file'],
    [{ type: 'link' }, 'link'],
    [{ type: 'group' }, 'group'],
  ] as const)('%o is a %s', (node, form) => {
    expect(cardForm(node as never)).toBe(form);
  });

  it.each([
    ['1', '#fb464c'],
    ['3', '#e0de71'],
    ['6', '#a882ff'],
    ['#A0b1C2', '#A0b1C2'],
    ['0', undefined],
    ['7', undefined],
    [7, undefined],
    ['red', undefined],
    ['#abc', undefined],
    ['#abcdefg', undefined],
    [null, undefined],
  ])('colour %o resolves to %o', (value, resolved) => {
    expect(resolveCanvasColor(value)).toBe(resolved);
  });
});

describe('new cards', () => {
  it.each([
    ['note', ['id', 'type', 'x', 'y', 'width', 'height', 'text'], { type: 'text', text: '' }],
    ['file', ['id', 'type', 'x', 'y', 'width', 'height', 'file'], { type: 'file', file: 'README.md' }],
    ['link', ['id', 'type', 'x', 'y', 'width', 'height', 'url'], { type: 'link', url: 'https://' }],
    ['group', ['id', 'type', 'x', 'y', 'width', 'height', 'label'], { type: 'group', label: '' }],
  ] as const)('a %s card has its fields in order, centred (halves upward)', (form, keys, fields) => {
    const card = newCanvasCard(form, 'n1', { x: 100.5, y: 0 });
    expect(Object.keys(card)).toEqual(keys);
    expect(card).toMatchObject({ ...fields, x: -29, y: -80, width: 260, height: 160 });
    expect(() => validateCanvasNode(card)).not.toThrow();
  });

  it('builds sticky notes and shapes in their key order', () => {
    const sticky = buildFormCard('sticky', { id: 's', at: { x: 0, y: 0 } });
    expect(Object.keys(sticky)).toEqual(['id', 'type', 'kind', 'text', 'x', 'y', 'width', 'height', 'color']);
    expect(sticky).toMatchObject({ x: -100, y: -100, width: 200, height: 200, color: '3', text: '' });
    const shape = buildFormCard('shape', { id: 'h', at: { x: 1, y: 1 }, text: 'Hi' });
    expect(Object.keys(shape)).toEqual(['id', 'type', 'kind', 'text', 'x', 'y', 'width', 'height', 'shape']);
    expect(shape).toMatchObject({ x: -99, y: -69, shape: 'rect', text: 'Hi' });
    expect(buildFormCard('shape', { id: 'h', shape: 'ellipse', color: '5' })).toMatchObject({ shape: 'ellipse', color: '5' });
  });

  it('builds a drawing boxed around its stroke, points relative and to one decimal', () => {
    const draw = buildFormCard('draw', { id: 'd', points: [10.26, 20, 30, 5.04], strokeWidth: 3 });
    expect(Object.keys(draw)).toEqual(['id', 'type', 'kind', 'text', 'x', 'y', 'width', 'height', 'points', 'strokeWidth']);
    // half = 2: left 8, top 3, right 32, bottom 22
    expect(draw).toMatchObject({ x: 8, y: 3, width: 24, height: 19, strokeWidth: 3, text: '' });
    expect(draw.points).toEqual([2.3, 17, 22, 2]);
    expect(buildFormCard('draw', { id: 'd', points: [5, 5] })).toMatchObject({ x: 3, y: 3, width: 4, height: 4, points: [2, 2], strokeWidth: 4 });
    expect(() => buildFormCard('draw', { id: 'd', points: [] })).toThrow('Invalid canvas drawing');
  });
});

describe('canonicalJson', () => {
  it('sorts keys by code unit at every depth and writes undefined as the word', () => {
    expect(canonicalJson({ b: 1, a: [{ d: 2, c: null }], B: 'x' })).toBe('{"B":"x","a":[{"c":null,"d":2}],"b":1}');
    expect(canonicalJson(undefined)).toBe('undefined');
    expect(canonicalJson({ a: undefined })).toBe('{"a":undefined}');
    expect(canonicalJson({ x: 1, y: 2 })).toBe(canonicalJson({ y: 2, x: 1 }));
    expect(canonicalJson(JSON.parse('{"__proto__":1}'))).toBe('{"__proto__":1}');
  });
});

describe('canvasCardLabel', () => {
  it.each([
    ['group label trimmed and cut at the line break', { type: 'group', label: '  Plan\nQ3  ' }, 'Plan'],
    ['a drawing falls back', { type: 'text', kind: 'draw', text: '' }, 'fallback'],
    ['blank label, then text', { label: '   ', text: 'Body' }, 'Body'],
    ['file path', { type: 'file', file: 'docs/a.md' }, 'docs/a.md'],
    ['url', { type: 'link', url: 'https://x.test' }, 'https://x.test'],
    ['80 code units', { text: 'a'.repeat(100) }, 'a'.repeat(80)],
    ['no split surrogate pair at the cut', { text: `${'a'.repeat(79)}😀z` }, 'a'.repeat(79)],
    ['a whole pair that fits', { text: `${'a'.repeat(78)}😀z` }, `${'a'.repeat(78)}😀`],
    ['carriage return', { text: 'One\r\nTwo' }, 'One'],
  ])('%s', (_, node, label) => {
    expect(canvasCardLabel(node as never, 'fallback')).toBe(label);
  });
  it('falls back for a missing node', () => {
    expect(canvasCardLabel(undefined, 'id-1')).toBe('id-1');
  });
});

describe('searchCanvasCards', () => {
  const document = parseCanvasJson(
    doc([
      note('a', { text: 'CAFE\u0301 meeting' }),
      { id: 'b', type: 'file', x: 0, y: 0, width: 1, height: 1, file: 'docs/Café.md' },
      { id: 'c', type: 'group', x: 0, y: 0, width: 1, height: 1, label: 'Other' },
      { id: 'd', type: 'link', x: 0, y: 0, width: 1, height: 1, url: 'https://cafe.test' },
    ]),
  );
  it('matches NFC and case-insensitively, in document order', () => {
    expect(searchCanvasCards(document, ' Caf\u00e9 ').map((n) => n.id)).toEqual(['a', 'b']);
    expect(searchCanvasCards(document, 'cafe').map((n) => n.id)).toEqual(['d']);
    expect(searchCanvasCards(document, 'OTHER').map((n) => n.id)).toEqual(['c']);
  });
  it('matches nothing for an empty or blank query', () => {
    expect(searchCanvasCards(document, '   ')).toEqual([]);
    expect(searchCanvasCards(document, '')).toEqual([]);
  });
});

describe('exportCanvasJson', () => {
  it('writes extension keys, nodes, edges; geometry and endpoints last; two-space indentation', () => {
    const document = {
      nodes: [{ x: 1, y: 2, width: 3, height: 4, id: 'a', type: 'text', text: 'hi', custom: true }],
      edges: [{ toNode: 'a', fromNode: 'a', toSide: 'left', id: 'e', label: 'L', fromSide: 'top' }],
      theme: { dark: true },
    } as unknown as CanvasDocument;
    const text = exportCanvasJson(document);
    expect(text.endsWith('\n')).toBe(false);
    const parsed = JSON.parse(text);
    expect(Object.keys(parsed)).toEqual(['theme', 'nodes', 'edges']);
    expect(Object.keys(parsed.nodes[0])).toEqual(['id', 'type', 'text', 'custom', 'x', 'y', 'width', 'height']);
    expect(Object.keys(parsed.edges[0])).toEqual(['id', 'label', 'fromNode', 'fromSide', 'toNode', 'toSide']);
    expect(text.split('\n')[1]).toBe('  "theme": {');
    expect(text).toBe(JSON.stringify(parsed, null, 2));
  });

  it('names the download after the path’s last segment', () => {
    expect(canvasExportFileName('docs/plans/board.canvas')).toBe('board.canvas');
    expect(canvasExportFileName('')).toBe('canvas.canvas');
    expect(canvasExportFileName('docs/')).toBe('canvas.canvas');
  });
});
