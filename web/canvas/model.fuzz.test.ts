// @vitest-environment node
/**
 * Seeded fuzz of the collaborative canvas: two or three editors apply random
 * operations (text edits, deletions racing moves, connections to deleted
 * cards, undo and redo of their own steps) with random gaps between syncs.
 * After a full sync every editor must read the same document, its export
 * must parse again, and unknown fields must have survived.
 *
 * CANVAS_FUZZ_SEED (first seed, default 1), CANVAS_FUZZ_RUNS (number of
 * seeds, default 12) and CANVAS_FUZZ_STEPS (operations per run, default 250)
 * make longer runs; a failure names its seed.
 */
import { describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import {
  buildFormCard,
  canonicalJson,
  exportCanvasJson,
  newCanvasCard,
  parseCanvasJson,
  type CanvasDocument,
  type CanvasNode,
} from '../app/canvas/format';
import {
  addCanvasEdge,
  addCanvasNode,
  copyCanvasSelection,
  deleteCanvasEdge,
  deleteCanvasNode,
  duplicateCanvasNode,
  moveCanvasNode,
  pasteCanvasSelection,
  patchCanvasNode,
  readCanvas,
  seedCanvasDoc,
  setCanvasColor,
  setCanvasEdgeOption,
  setCanvasNodeOrder,
} from './model';
import { CanvasUndoManager } from './undo';

const FIRST_SEED = Number(process.env.CANVAS_FUZZ_SEED ?? 1);
const RUNS = Number(process.env.CANVAS_FUZZ_RUNS ?? 12);
const STEPS = Number(process.env.CANVAS_FUZZ_STEPS ?? 250);

/** Messages the operations may refuse with when an editor acts on what it last saw. */
const EXPECTED_REFUSALS = new Set([
  'Canvas node not found',
  'Canvas edge not found',
  'Canvas item not found',
  'Invalid canvas dangling edge',
  'Cannot allocate canvas rank before boundary',
  'Canvas selection not found',
]);
const EXPECTED_CONFLICTS = new Set(['Canvas undo conflict', 'Invalid canvas rank']);

function mulberry32(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

interface Peer {
  name: string;
  doc: Y.Doc;
  history: CanvasUndoManager;
  binding: object;
  conflicts: string[];
  counter: number;
}

const REMOTE = 'fuzz-session';

function sync(a: Peer, b: Peer): void {
  Y.applyUpdate(b.doc, Y.encodeStateAsUpdate(a.doc, Y.encodeStateVector(b.doc)), REMOTE);
  Y.applyUpdate(a.doc, Y.encodeStateAsUpdate(b.doc, Y.encodeStateVector(a.doc)), REMOTE);
}

/** Unknown fields every card and connection of the fuzz carries; they must survive everything. */
function withExtras<T extends object>(item: T, tag: string): T {
  const out = { ...item, 'x-extra': { tag, list: [1, 'two'] } } as Record<string, unknown>;
  Object.defineProperty(out, '__proto__', { value: tag, enumerable: true, writable: true, configurable: true });
  return out as T;
}

function runFuzz(seed: number): void {
  const random = mulberry32(seed);
  const int = (n: number) => Math.floor(random() * n);
  const pick = <T>(items: readonly T[]): T | undefined => (items.length === 0 ? undefined : items[int(items.length)]);

  const start = parseCanvasJson(
    JSON.stringify({ theme: 'dark', nodes: [], edges: [] }).replace('{', '{"__proto__":{"top":true},'),
  );
  start.nodes.push(withExtras(newCanvasCard('note', 'seed-a', { x: 0, y: 0 }), 'seed'));
  start.nodes.push(withExtras(newCanvasCard('group', 'seed-g', { x: 400, y: 0 }), 'seed'));
  start.edges.push(withExtras({ id: 'seed-e', fromNode: 'seed-a', toNode: 'seed-g' }, 'seed'));

  const peers: Peer[] = [];
  const count = 2 + int(2);
  for (let i = 0; i < count; i += 1) {
    const doc = new Y.Doc();
    doc.clientID = i + 1;
    const name = `p${i}`;
    const conflicts: string[] = [];
    const peer: Peer = {
      name,
      doc,
      conflicts,
      counter: 0,
      binding: { binding: name },
      history: undefined as unknown as CanvasUndoManager,
    };
    peer.history = new CanvasUndoManager(doc, {
      onConflict: (error) => conflicts.push(error.message),
      newId: () => `${name}-u${(peer.counter += 1)}`,
    });
    peer.history.addTrackedOrigin(peer.binding);
    peers.push(peer);
  }
  seedCanvasDoc(peers[0].doc, start);
  for (const peer of peers.slice(1)) sync(peers[0], peer);
  // The first state is the service's, not an edit of the first editor.
  peers[0].history.past.length = 0;

  const allNodeIds = (peer: Peer) => Array.from(peer.doc.getMap('canvas:nodes').keys());
  const allEdgeIds = (peer: Peer) => Array.from(peer.doc.getMap('canvas:edges').keys());
  const fresh = (peer: Peer) => `${peer.name}-n${(peer.counter += 1)}`;

  const operations: [number, (peer: Peer, read: CanvasDocument) => void][] = [
    [
      6,
      (peer, read) => {
        const at = { x: int(2000) - 1000, y: int(2000) - 1000 };
        const form = pick(['note', 'file', 'link', 'group', 'sticky', 'shape', 'draw'] as const) ?? 'note';
        const id = fresh(peer);
        let node: CanvasNode;
        if (form === 'sticky' || form === 'shape') node = buildFormCard(form, { id, at, text: 'new' });
        else if (form === 'draw') node = buildFormCard('draw', { id, points: [at.x, at.y, at.x + int(50), at.y + int(50)] });
        else node = newCanvasCard(form, id, at);
        addCanvasNode(peer.doc, withExtras(node, peer.name));
        void read;
      },
    ],
    [
      5,
      (peer, read) => {
        // Connections to any card ever seen, deleted ones included.
        const from = pick(read.nodes)?.id ?? 'none';
        const to = random() < 0.3 ? (pick(allNodeIds(peer)) ?? 'none') : (pick(read.nodes)?.id ?? 'none');
        if (from === to) return;
        addCanvasEdge(peer.doc, withExtras({ id: fresh(peer), fromNode: from, toNode: to }, peer.name));
      },
    ],
    [6, (peer, read) => moveCanvasNode(peer.doc, pick(read.nodes)?.id ?? 'none', { x: int(3000) - 1500, y: int(3000) - 1500 })],
    [3, (peer, read) => deleteCanvasNode(peer.doc, pick(read.nodes)?.id ?? 'none')],
    [2, (peer) => deleteCanvasEdge(peer.doc, pick(allEdgeIds(peer)) ?? 'none')],
    [
      3,
      (peer, read) => {
        const node = pick(read.nodes);
        if (!node) return;
        const patch: Record<string, unknown> = random() < 0.5 ? { width: 1 + int(400), height: 1 + int(300) } : {};
        if (node.type === 'group') patch.label = `label ${int(100)}`;
        if (node.type === 'file') patch.file = `docs/${int(100)}.md`;
        if (node.type === 'link') patch.url = `https://example.test/${int(100)}`;
        if (node.kind === 'shape') patch.shape = pick(['rect', 'rounded', 'ellipse', 'diamond']);
        patchCanvasNode(peer.doc, node.id, patch);
      },
    ],
    [
      3,
      (peer, read) => {
        const edge = pick(read.edges);
        const key = pick(['label', 'fromSide', 'toSide', 'fromEnd', 'toEnd', 'lineStyle']) as string;
        const values: Record<string, (string | null)[]> = {
          label: ['a', 'b & <c>', null],
          fromSide: ['top', 'left', null],
          toSide: ['right', 'bottom', null],
          fromEnd: ['arrow', 'none', null],
          toEnd: ['arrow', 'none', null],
          lineStyle: ['straight', 'curve', null],
        };
        setCanvasEdgeOption(peer.doc, edge?.id ?? 'none', key, pick(values[key]) ?? null);
      },
    ],
    [
      2,
      (peer, read) => {
        const onNode = random() < 0.6;
        const id = onNode ? pick(read.nodes)?.id : pick(read.edges)?.id;
        setCanvasColor(peer.doc, onNode ? 'node' : 'edge', id ?? 'none', pick(['1', '4', '#12AbEf', null]) ?? null);
      },
    ],
    [2, (peer, read) => setCanvasNodeOrder(peer.doc, pick(read.nodes)?.id ?? 'none', random() < 0.5 ? 'front' : 'back')],
    [
      8,
      (peer, read) => {
        const node = pick(read.nodes.filter((n) => n.type === 'text' && n.kind !== 'draw'));
        if (!node) return;
        const text = (peer.doc.getMap('canvas:nodes').get(node.id) as Y.Map<unknown>).get('text') as Y.Text;
        peer.doc.transact(
          () => {
            const length = text.length;
            if (length > 0 && random() < 0.4) text.delete(int(length), 1 + int(Math.min(3, length)));
            else text.insert(int(text.length + 1), pick(['a', 'xyz', ' ', '日本', '😀', '\n']) ?? 'a');
          },
          random() < 0.5 ? null : peer.binding,
        );
      },
    ],
    [2, (peer, read) => duplicateCanvasNode(peer.doc, pick(read.nodes)?.id ?? 'none', fresh(peer), { x: 40, y: 40 })],
    [
      2,
      (peer, read) => {
        const chosen = read.nodes.filter(() => random() < 0.4).map((n) => n.id);
        if (chosen.length === 0) return;
        const text = copyCanvasSelection(peer.doc, chosen);
        pasteCanvasSelection(peer.doc, text, { x: 40, y: 40 }, () => fresh(peer));
      },
    ],
    [6, (peer) => void peer.history.undo()],
    [3, (peer) => void peer.history.redo()],
    [
      3,
      (peer) => {
        // Walk back and forth through the own history without edits between.
        for (let i = 1 + int(3); i > 0; i -= 1) peer.history.undo();
        for (let i = int(4); i > 0; i -= 1) peer.history.redo();
      },
    ],
  ];
  const total = operations.reduce((sum, [weight]) => sum + weight, 0);

  for (let step = 0; step < STEPS; step += 1) {
    if (random() < 0.25) {
      const a = pick(peers) as Peer;
      const b = pick(peers) as Peer;
      if (a !== b) {
        sync(a, b);
        // Merging what two editors did must leave readable documents too.
        for (const peer of [a, b]) {
          try {
            readCanvas(peer.doc);
          } catch (error) {
            throw new Error(`step ${step}: a sync left ${peer.name} unreadable: ${(error as Error).message}`);
          }
        }
      }
      continue;
    }
    const peer = pick(peers) as Peer;
    let roll = int(total);
    const index = operations.findIndex(([weight]) => (roll -= weight) < 0);
    const operation = operations[index][1];
    const read = readCanvas(peer.doc);
    try {
      operation(peer, read);
    } catch (error) {
      if (!EXPECTED_REFUSALS.has((error as Error).message)) throw new Error(`step ${step} (${peer.name}, operation ${index}): ${(error as Error).stack}`);
    }
    // No operation may leave a document that fails to read.
    try {
      readCanvas(peer.doc);
    } catch (error) {
      throw new Error(`step ${step} (${peer.name}, operation ${index}) left an unreadable document: ${(error as Error).message}`);
    }
    for (const message of peer.conflicts) expect(EXPECTED_CONFLICTS).toContain(message);
    peer.conflicts.length = 0;
  }

  for (let round = 0; round < 2; round += 1) {
    for (const a of peers) for (const b of peers) if (a !== b) sync(a, b);
  }
  const reads = peers.map((peer) => readCanvas(peer.doc));
  const canonical = canonicalJson(reads[0]);
  for (const read of reads) expect(canonicalJson(read)).toBe(canonical);
  for (const read of reads) {
    const reparsed = parseCanvasJson(exportCanvasJson(read));
    expect(canonicalJson(reparsed)).toBe(canonical);
  }
  const final = reads[0];
  expect(Object.getOwnPropertyDescriptor(final, '__proto__')?.value).toEqual({ top: true });
  expect(Object.getPrototypeOf(final)).toBe(Object.prototype);
  expect(final.theme).toBe('dark');
  for (const item of [...final.nodes, ...final.edges]) {
    expect(Object.hasOwn(item, '__proto__')).toBe(true);
    expect(typeof Object.getOwnPropertyDescriptor(item, '__proto__')?.value).toBe('string');
    expect(item['x-extra']).toMatchObject({ list: [1, 'two'] });
  }
  for (const peer of peers) peer.history.destroy();
}

describe('collaborative canvas fuzz', () => {
  const seeds = Array.from({ length: RUNS }, (_, i) => FIRST_SEED + i);
  it.each(seeds)('seed %i: editors converge on a readable canvas', (seed) => {
    try {
      runFuzz(seed);
    } catch (error) {
      console.error(`canvas fuzz failed with CANVAS_FUZZ_SEED=${seed}`);
      throw error;
    }
  });
});
