// The page side of the sheets browser bench: the sheet grid of the editor on a
// 200 × 30 sheet, held in state as the editor holds it, and the workbook
// preview against SheetJS reading the same bytes on its own.
import { useState } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { read } from 'xlsx';
import type { Grid } from '../../web/app/sheets';
import { TranslationsProvider } from '../../web/app/i18n/translations-provider';
import { XlsxPreview } from '../../web/docs/preview/xlsx-preview';
import type { XlsxWorkerLike } from '../../web/docs/preview/xlsx-messages';
import { SheetGrid } from '../../web/docs/sheet/SheetGrid';

declare global {
  interface Window {
    sheetsBench: {
      mountGrid(rows: number, columns: number): void;
      scrollToRow(row: number): Promise<void>;
      mountBare(): void;
      type(label: string, count: number): Promise<number[]>;
      unmount(): void;
      readAlone(): number;
      previewFirstTable(): Promise<number>;
      setWorkbook(base64: string, workerSource: string): void;
    };
  }
}

let root: Root | null = null;
let host: HTMLElement | null = null;
let workbook: Uint8Array | null = null;
let workerUrl = '';

// The layout rules of the app's style sheet that the grid uses.
const style = document.createElement('style');
style.textContent = '.relative{position:relative}.h-full{height:100%}.w-full{width:100%}.overflow-auto{overflow:auto}.border{border:1px solid #ccc}.p-0{padding:0}';
document.head.append(style);

function mount(node: React.ReactNode) {
  window.sheetsBench.unmount();
  host = document.createElement('div');
  host.style.height = '800px';
  host.style.width = '1200px';
  document.body.append(host);
  root = createRoot(host);
  root.render(<TranslationsProvider>{node}</TranslationsProvider>);
}

function EditedSheet({ initial }: { initial: Grid }) {
  const [rows, setRows] = useState(initial);
  return <SheetGrid rows={rows} onRowsChange={setRows} />;
}

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

window.sheetsBench = {
  mountGrid(rows, columns) {
    const grid = Array.from({ length: rows }, (_, r) => Array.from({ length: columns }, (_, c) => (c % 3 === 0 ? `${r * columns + c}` : `word ${r}-${c}`)));
    mount(<EditedSheet initial={grid} />);
  },
  // The grid renders the rows in view: bring a row into view as a user scrolling to it would.
  async scrollToRow(row) {
    const grid = document.querySelector<HTMLElement>('[data-testid="sheet-grid"]');
    if (!grid) throw new Error('no grid');
    grid.scrollTop = Math.max(0, (row - 5) * 28);
    await nextFrame();
    await nextFrame();
  },
  mountBare() {
    mount(<input aria-label="bare" />);
  },
  // Types as the browser does for a key: the field's value grows by one character and an input
  // event goes out; the time runs until the next frame is painted.
  async type(label, count) {
    const input = document.querySelector<HTMLInputElement>(`input[aria-label="${label}"]`);
    if (!input) throw new Error(`no field ${label}`);
    input.focus();
    const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
    const times: number[] = [];
    for (let i = 0; i < count; i += 1) {
      await nextFrame();
      const t0 = performance.now();
      setValue.call(input, input.value + (i % 2 ? 'y' : 'z'));
      input.dispatchEvent(new Event('input', { bubbles: true }));
      await nextFrame();
      times.push(performance.now() - t0);
    }
    if (!input.isConnected || !input.value.endsWith(count % 2 ? 'z' : 'y')) throw new Error('the typed text did not stay in the field');
    return times;
  },
  unmount() {
    root?.unmount();
    host?.remove();
    root = null;
    host = null;
  },
  setWorkbook(base64, workerSource) {
    workbook = Uint8Array.from(atob(base64), (ch) => ch.charCodeAt(0));
    workerUrl = URL.createObjectURL(new Blob([workerSource], { type: 'text/javascript' }));
  },
  readAlone() {
    const t0 = performance.now();
    const book = read(workbook!, { type: 'array' });
    if (!book.SheetNames.length) throw new Error('no sheets');
    return performance.now() - t0;
  },
  async previewFirstTable() {
    const bytes = workbook!.slice();
    const t0 = performance.now();
    mount(<XlsxPreview bytes={bytes} createWorker={() => new Worker(workerUrl) as unknown as XlsxWorkerLike} />);
    for (;;) {
      await nextFrame();
      if (host?.querySelector('[data-testid="xlsx-sheet"] [role="cell"]')) break;
      if (host?.querySelector('[role="alert"]')) throw new Error(host.textContent ?? 'preview failed');
    }
    const elapsed = performance.now() - t0;
    window.sheetsBench.unmount();
    return elapsed;
  },
};
