// A 1,000,000-byte canvas file chosen for import, until its review is painted, against reading
// the same file with JSON.parse and showing the review's text in a plain text area.
import { useEffect } from 'react';
import { createRoot } from 'react-dom/client';
import { IntlProvider } from 'use-intl';
import { CANVAS_MAX_IMPORT_BYTES, exportCanvasJson, type CanvasDocument } from '../../web/app/canvas/format';
import type { CanvasSnapshot } from '../../web/app/canvas/service';
import { ImportDialog } from '../../web/canvas/editor/dialogs';
import { useCanvasImport, type CanvasImportView } from '../../web/canvas/use-canvas-import';
import en from '../../web/i18n/web/en.json';

/** A canvas whose compact JSON, padded with spaces, is exactly the import limit. */
function bigFile(): { file: File; shown: string } {
  const nodes: CanvasDocument['nodes'] = [];
  const edges: CanvasDocument['edges'] = [];
  let size = 30;
  for (let i = 0; size < CANVAS_MAX_IMPORT_BYTES - 400; i += 1) {
    const node = { id: `n${i}`, type: 'text' as const, text: `Card ${i}: notes of the planning meeting`, x: (i % 40) * 300, y: Math.floor(i / 40) * 200, width: 260, height: 160 };
    nodes.push(node);
    size += JSON.stringify(node).length + 1;
    if (i > 0 && i % 3 === 0) {
      const edge = { id: `e${i}`, fromNode: `n${i - 1}`, toNode: `n${i}` };
      edges.push(edge);
      size += JSON.stringify(edge).length + 1;
    }
  }
  const compact = JSON.stringify({ nodes, edges });
  const text = compact.padEnd(CANVAS_MAX_IMPORT_BYTES, ' ');
  if (new TextEncoder().encode(text).length !== CANVAS_MAX_IMPORT_BYTES) throw new Error('bench file is not 1,000,000 bytes');
  return { file: new File([text], 'big.canvas', { type: 'application/json' }), shown: exportCanvasJson({ nodes, edges }) };
}

const frame = () => new Promise<number>((resolve) => requestAnimationFrame(resolve));
// The browser tidies up after a text area of a million characters for a while after it goes:
// each measurement starts on a settled page.
const settle = () => new Promise((resolve) => setTimeout(resolve, 1500));
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const SNAPSHOT: CanvasSnapshot = { id: 'bench', path: 'docs/bench.canvas', state: 'AA==', generation: 0, revision: 0, canvas: { nodes: [], edges: [] } };

let importer: CanvasImportView | null = null;
function Harness({ onReady }: { onReady: () => void }) {
  const view = useCanvasImport(SNAPSHOT, async () => undefined);
  importer = view;
  useEffect(onReady, [onReady]);
  return <ImportDialog importer={view} />;
}

/**
 * Frames until `ready` holds, then the time once that frame has been laid out and painted: a frame
 * callback runs before the frame's layout, so the end is taken in the callback of the frame after.
 */
async function untilPainted(ready: () => boolean): Promise<number> {
  while (!ready()) await frame();
  await frame();
  await frame();
  return performance.now();
}

declare global {
  interface Window {
    runBench(runs: number): Promise<unknown>;
  }
}

window.runBench = async (runs: number) => {
  const { file, shown } = bigFile();
  const el = document.createElement('div');
  document.body.appendChild(el);
  await new Promise<void>((resolve) => {
    createRoot(el).render(
      <IntlProvider locale="en" messages={en}>
        <Harness onReady={resolve} />
      </IntlProvider>,
    );
  });
  const preview = () => document.querySelector<HTMLTextAreaElement>('[data-slot="canvas-import-preview"]');
  const ours: number[] = [];
  const bare: number[] = [];
  for (let run = 0; run < runs; run += 1) {
    await settle();
    let start = performance.now();
    void importer!.choose(file);
    let end = await untilPainted(() => (preview()?.value.length ?? 0) > 0);
    if (preview()!.value !== shown) throw new Error('the review shows another text');
    ours.push(end - start);
    importer!.cancel();
    await untilPainted(() => preview() === null);
    await settle();

    start = performance.now();
    JSON.parse(await file.text());
    const area = document.createElement('textarea');
    area.readOnly = true;
    area.rows = 12;
    area.style.cssText = 'width:680px;font:12px monospace';
    area.value = shown;
    document.body.appendChild(area);
    end = await untilPainted(() => true);
    bare.push(end - start);
    area.remove();
  }
  return { ours: median(ours), bare: median(bare), bytes: file.size, shownChars: shown.length };
};
