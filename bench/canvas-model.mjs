// Canvas model and picture against baselines measured in the same run:
//   readCanvas of 2,000 cards + 2,000 connections vs parseCanvasJson of its export (goal ≤ 4×),
//   renderCanvasSvg vs readCanvas (≤ 2×), each at 4,000 items vs 2,000 (≤ 2.3×),
//   one keystroke in a card with the undo history attached vs one readCanvas (≤ 4×).
// Each ratio compares two medians of BENCH_ROUNDS runs (default 30) taken in alternation after a
// warm-up, with a full collection before every run: both sides see the same state of the machine, and
// the collections a run causes itself (a picture of 4,000 items fills the young generation once where
// one of 2,000 does not) stay in its time. Goals are printed with MET or NOT MET, not enforced.
// The TypeScript sources are loaded through Vite's module runner.
import { createServer } from 'vite';
import * as Y from 'yjs';
import { fileURLToPath } from 'node:url';
import { setFlagsFromString } from 'node:v8';
import { runInNewContext } from 'node:vm';

// A full collection before every sample, so that no sample pays for the
// garbage of the one before it.
setFlagsFromString('--expose-gc');
const collect = runInNewContext('gc');

const root = fileURLToPath(new URL('..', import.meta.url));
const ROUNDS = Number(process.env.BENCH_ROUNDS || 30);

const server = await createServer({
  configFile: false,
  root,
  logLevel: 'silent',
  appType: 'custom',
  server: { middlewareMode: true, hmr: false, ws: false },
  optimizeDeps: { noDiscovery: true, include: [] },
  // One Yjs for the sources and this script.
  ssr: { external: ['yjs'] },
});
let broken = false;
try {
  const format = await server.ssrLoadModule('/web/app/canvas/format.ts');
  const picture = await server.ssrLoadModule('/web/app/canvas/picture.ts');
  const model = await server.ssrLoadModule('/web/canvas/model.ts');
  const undo = await server.ssrLoadModule('/web/canvas/undo.ts');

  /** A canvas of n cards of every form and n connections, as a document would hold it. */
  function canvas(n) {
    const nodes = [];
    const forms = ['note', 'sticky', 'shape', 'draw', 'file', 'link', 'group'];
    for (let i = 0; i < n; i += 1) {
      const at = { x: (i % 50) * 300, y: Math.floor(i / 50) * 250 };
      const id = `card-${i}`;
      const form = forms[i % forms.length];
      let node;
      if (form === 'sticky' || form === 'shape') node = format.buildFormCard(form, { id, at, text: `Sticky ${i} with a few words` });
      else if (form === 'draw') node = format.buildFormCard('draw', { id, points: [at.x, at.y, at.x + 20, at.y + 30, at.x + 60, at.y + 10] });
      else node = format.newCanvasCard(form, id, at);
      if (form === 'note') node.text = `Card ${i}\nSome text that wraps over a line or two in the picture.`;
      node['x-meta'] = { n: i };
      nodes.push(node);
    }
    const edges = [];
    for (let i = 0; i < n; i += 1) {
      edges.push({ id: `edge-${i}`, fromNode: `card-${i}`, toNode: `card-${(i * 7 + 1) % n}`, label: i % 3 === 0 ? `link ${i}` : undefined });
    }
    for (const edge of edges) if (edge.label === undefined) delete edge.label;
    return { theme: 'light', nodes, edges };
  }

  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

  /**
   * Median times in milliseconds of two functions, run in alternation (which goes first swaps every
   * round) after a warm-up, each run after a full collection.
   */
  function paired(ours, base, rounds = ROUNDS) {
    for (let i = 0; i < 5; i += 1) {
      ours();
      base();
    }
    const times = { ours: [], base: [] };
    const run = (name, fn) => {
      collect();
      const t0 = performance.now();
      fn();
      times[name].push(performance.now() - t0);
    };
    for (let i = 0; i < rounds; i += 1) {
      if (i % 2 === 0) {
        run('ours', ours);
        run('base', base);
      } else {
        run('base', base);
        run('ours', ours);
      }
    }
    return { ours: median(times.ours), base: median(times.base) };
  }

  /** A canvas in the model, its document as read, its export, and the three operations on it. */
  function setUp(n) {
    const doc = new Y.Doc();
    model.seedCanvasDoc(doc, canvas(n));
    const read = model.readCanvas(doc);
    const text = format.exportCanvasJson(read);
    // A run over a wrong document measures nothing.
    const parsed = format.parseCanvasJson(text);
    if (read.nodes.length !== n || read.edges.length !== n || parsed.nodes.length !== n) broken = true;
    return {
      doc,
      parse: () => format.parseCanvasJson(text),
      read: () => model.readCanvas(doc),
      renderUnread: () => picture.renderCanvasSvg(read),
      // The text is read once, as whoever shows the picture does: the
      // engine joins its pieces into one contiguous text at the first read.
      render: () => {
        const { svg } = picture.renderCanvasSvg(read);
        svg.charCodeAt(svg.length - 1);
      },
    };
  }

  const small = setUp(2000);
  const large = setUp(4000);
  const readVsParse = paired(small.read, small.parse);
  const renderVsRead = paired(small.render, small.read);
  const unreadVsRead = paired(small.renderUnread, small.read);
  const readGrowth = paired(large.read, small.read);
  const renderGrowth = paired(large.render, small.render);
  const parseGrowth = paired(large.parse, small.parse);

  // One keystroke: an insertion into a card's text in its own transaction,
  // recorded by the undo history (state taken before, a change entry after).
  const history = new undo.CanvasUndoManager(small.doc, { onConflict: () => undefined });
  const text = small.doc.getMap('canvas:nodes').get('card-0').get('text');
  let typed = 0;
  const keystrokeVsRead = paired(() => {
    small.doc.transact(() => text.insert(typed % 10, 'k'));
    typed += 1;
  }, small.read);
  history.destroy();

  const ms = (v) => `${v.toFixed(3)} ms`;
  const rows = [
    ['readCanvas vs parseCanvasJson (2,000)', readVsParse, 4],
    ['renderCanvasSvg vs readCanvas (2,000)', renderVsRead, 2],
    ['readCanvas 4,000 vs 2,000', readGrowth, 2.3],
    ['renderCanvasSvg 4,000 vs 2,000', renderGrowth, 2.3],
    ['parseCanvasJson 4,000 vs 2,000', parseGrowth, 2.3],
    ['keystroke with history vs readCanvas (2,000)', keystrokeVsRead, 4],
  ];
  console.log(
    `(for reference: renderCanvasSvg without reading its text ${ms(unreadVsRead.ours)}, ` +
      `${(unreadVsRead.ours / unreadVsRead.base).toFixed(2)}x readCanvas at 2,000)`,
  );
  for (const [name, { ours, base }, goal] of rows) {
    const ratio = ours / base;
    const ok = ratio <= goal;
    console.log(`${name}: ${ms(ours)} vs ${ms(base)} | ratio ${ratio.toFixed(2)}x (goal ≤ ${goal}x) ${ok ? 'MET' : 'NOT MET'}`);
  }
} finally {
  await server.close();
}
if (broken) console.log('the benchmark document did not read back whole');
process.exit(broken ? 1 : 0);
