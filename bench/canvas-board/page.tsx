// The canvas board against bare React Flow drawing the same 2,000 cards and 2,000 connections.
import '@xyflow/react/dist/style.css';
import { ReactFlow, useNodesState, type Edge, type Node } from '@xyflow/react';
import { createRoot, type Root } from 'react-dom/client';
import { flushSync } from 'react-dom';
import { IntlProvider } from 'use-intl';
import * as Y from 'yjs';
import { EditorView } from '@codemirror/view';
import type { CanvasDocument } from '../../web/app/canvas/format';
import { CanvasBoard } from '../../web/canvas/board/CanvasBoard';
import { readCanvas, seedCanvasDoc } from '../../web/canvas/model';
import en from '../../web/i18n/web/en.json';

const CARDS = 2_000;

function boardDocument(): CanvasDocument {
  const nodes = Array.from({ length: CARDS }, (_, i) => ({
    id: `n${i}`,
    type: 'text' as const,
    text: `Card ${i}\nsome text`,
    x: (i % 50) * 300,
    y: Math.floor(i / 50) * 220,
    width: 260,
    height: 160,
  }));
  const edges = Array.from({ length: CARDS }, (_, i) => ({ id: `e${i}`, fromNode: `n${i}`, toNode: `n${(i + 1) % CARDS}` }));
  return { nodes, edges };
}

const frame = () => new Promise<number>((resolve) => requestAnimationFrame(resolve));
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const p95 = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * 0.95))];

async function frameTimes(count: number, each: (i: number) => void): Promise<number[]> {
  const times: number[] = [];
  let last = await frame();
  for (let i = 0; i < count; i += 1) {
    each(i);
    const now = await frame();
    times.push(now - last);
    last = now;
  }
  return times;
}

function host(): { el: HTMLDivElement; root: Root } {
  const el = document.createElement('div');
  el.style.cssText = 'position:fixed;inset:0;width:1280px;height:900px';
  document.body.appendChild(el);
  return { el, root: createRoot(el) };
}

function Ours({ doc, canvas }: { doc: Y.Doc; canvas: CanvasDocument }) {
  return (
    <IntlProvider locale="en" messages={en}>
      <div style={{ width: 1280, height: 900 }}>
        <CanvasBoard doc={doc} canvas={canvas} />
      </div>
    </IntlProvider>
  );
}

// The peer moves a dragged node the way the library's own examples do, through its node state.
function Peer({ nodes: initial, edges }: { nodes: Node[]; edges: Edge[] }) {
  const [nodes, , onNodesChange] = useNodesState(initial);
  return (
    <div style={{ width: 1280, height: 900 }}>
      <ReactFlow nodes={nodes} onNodesChange={onNodesChange} edges={edges} onlyRenderVisibleElements defaultViewport={{ x: 80, y: 80, zoom: 1 }} minZoom={0.25} maxZoom={2} panOnScroll />
    </div>
  );
}

function wheel(el: Element, deltaY: number, ctrlKey = false) {
  el.dispatchEvent(new WheelEvent('wheel', { deltaY, deltaX: 0, ctrlKey, clientX: 600, clientY: 450, bubbles: true, cancelable: true, deltaMode: 0 }));
}

async function measure(kind: 'ours' | 'peer') {
  const doc = new Y.Doc();
  const source = boardDocument();
  seedCanvasDoc(doc, source);
  const canvas = readCanvas(doc);
  const nodes: Node[] = source.nodes.map((n) => ({ id: n.id, position: { x: n.x, y: n.y }, width: n.width, height: n.height, data: { label: n.text } }));
  const edges: Edge[] = source.edges.map((e) => ({ id: e.id, source: e.fromNode, target: e.toNode }));
  const { el, root } = host();
  const start = performance.now();
  flushSync(() => root.render(kind === 'ours' ? <Ours doc={doc} canvas={canvas} /> : <Peer nodes={nodes} edges={edges} />));
  await frame();
  await frame();
  const mount = performance.now() - start;
  const pane = el.querySelector('.react-flow__pane') as Element;
  const pan = await frameTimes(60, (i) => wheel(pane, i % 20 < 10 ? 12 : -12));
  // Zoom: the peer zooms on Ctrl + wheel as the library does; ours only for deltas of at least 40.
  const zoom = await frameTimes(30, (i) => wheel(pane, i % 10 < 5 ? 40 : -40, true));
  // Drag one card by its handle (ours: the header bar; the peer: the whole node).
  const card = (kind === 'ours' ? el.querySelector('[data-card-id="n0"] .canvas-node-drag') : el.querySelector('.react-flow__node[data-id="n0"]')) as HTMLElement;
  const box = card.getBoundingClientRect();
  const at = { x: box.left + 10, y: box.top + 8 };
  card.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, clientX: at.x, clientY: at.y, button: 0, view: window }));
  const drag = await frameTimes(60, (i) =>
    window.dispatchEvent(new MouseEvent('mousemove', { bubbles: true, clientX: at.x + i * 3, clientY: at.y + i, buttons: 1, view: window })),
  );
  window.dispatchEvent(new MouseEvent('mouseup', { bubbles: true, clientX: at.x + 180, clientY: at.y + 60, view: window }));
  await frame();
  root.unmount();
  el.remove();
  doc.destroy();
  return { mount, pan: [...pan, ...zoom], drag };
}

/** Key-to-paint: a typed character until the frame that shows it, after a few keys that warm the editor up. */
async function typing(target: HTMLElement, keys: number): Promise<number[]> {
  target.focus();
  for (let i = 0; i < 5; i += 1) {
    document.execCommand('insertText', false, 'w');
    await frame();
  }
  const out: number[] = [];
  for (let i = 0; i < keys; i += 1) {
    const t0 = performance.now();
    document.execCommand('insertText', false, 'x');
    await frame();
    out.push(performance.now() - t0);
  }
  return out;
}

async function measureTyping() {
  // Ours: the board with a text card opened for editing.
  const doc = new Y.Doc();
  const source = boardDocument();
  seedCanvasDoc(doc, source);
  const { el, root } = host();
  flushSync(() => root.render(<Ours doc={doc} canvas={readCanvas(doc)} />));
  await frame();
  el.querySelector('[data-card-id="n0"]')!.dispatchEvent(new MouseEvent('dblclick', { bubbles: true, view: window }));
  let content: HTMLElement | null = null;
  for (let i = 0; i < 300 && !content; i += 1) {
    await frame();
    content = el.querySelector('[data-card-id="n0"] .cm-content');
  }
  if (!content) throw new Error('the card editor did not open');
  const ours = await typing(content, 60);
  // A bare editor on the same page.
  const bareHost = document.createElement('div');
  document.body.appendChild(bareHost);
  const view = new EditorView({ parent: bareHost, doc: 'Card 0' });
  const bare = await typing(view.contentDOM, 60);
  view.destroy();
  bareHost.remove();
  root.unmount();
  el.remove();
  return { ours, bare };
}

declare global {
  interface Window {
    runBench(runs: number): Promise<unknown>;
  }
}

window.runBench = async (runs: number) => {
  const idle = median(await frameTimes(60, () => undefined));
  const results: Record<'ours' | 'peer', { mount: number[]; panMedian: number[]; panP95: number[]; dragP95: number[] }> = {
    ours: { mount: [], panMedian: [], panP95: [], dragP95: [] },
    peer: { mount: [], panMedian: [], panP95: [], dragP95: [] },
  };
  for (let r = 0; r < runs; r += 1) {
    for (const kind of ['peer', 'ours'] as const) {
      const m = await measure(kind);
      results[kind].mount.push(m.mount);
      results[kind].panMedian.push(median(m.pan));
      results[kind].panP95.push(p95(m.pan));
      results[kind].dragP95.push(p95(m.drag));
    }
  }
  const t = await measureTyping();
  const sum = (k: 'ours' | 'peer') => ({
    mount: median(results[k].mount),
    panMedian: median(results[k].panMedian),
    panP95: median(results[k].panP95),
    dragP95: median(results[k].dragP95),
  });
  return { idle, ours: sum('ours'), peer: sum('peer'), typing: { ours: p95(t.ours), bare: p95(t.bare) } };
};
