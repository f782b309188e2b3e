// Rendered documents in headless Chromium, each measured against a baseline
// in the same run:
//   a 5,000-line document (headings, lists, tables, code, math) rendered with
//   MarkdownView vs react-markdown with remark-gfm alone, median (goal ≤ 3×);
//   the live view applying a remote edit to a 1 MB document vs a plain
//   re-render of that text, median to paint (goal ≤ 2×);
//   the line difference of two 20,000-line versions with 1 % of the lines
//   changed vs the text-difference library's line mode alone, median
//   (goal ≤ 1.5×), and the heap growth of one difference (goal < 50 MB).
// Goals are printed, not enforced. BENCH_N sets the number of samples (default 7).
import { buildPage, launchChromium, repoRoot, startPreview } from '../e2e/browser/harness.mjs';

const N = Number(process.env.BENCH_N || 7);
const outDir = `${repoRoot}/test-artifacts/bench-docs-render-dist`;

const BLOCK = [
  '## Section heading',
  '',
  'A paragraph with **bold**, *emphasis*, `code`, a [link](other.md) and math $a^2 + b^2 = c^2$.',
  'A second line of the same paragraph.',
  '',
  '- first item',
  '- second item',
  '  - nested item',
  '1. numbered',
  '',
  '| name | value | note |',
  '| --- | ---: | --- |',
  '| alpha | 1 | first |',
  '| beta | 2 | second |',
  '',
  '```ts',
  'export function add(a: number, b: number): number {',
  '  return a + b;',
  '}',
  '```',
  '',
  '$$',
  '\\sum_{i=1}^{n} i = \\frac{n(n+1)}{2}',
  '$$',
  '',
];

const linesDoc = (lines) => {
  const out = [];
  while (out.length < lines) out.push(...BLOCK);
  return out.slice(0, lines).join('\n');
};
const sizedDoc = (size) => {
  let text = '';
  while (text.length < size) text += `${BLOCK.join('\n')}\n`;
  return text;
};
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const report = (label, ours, base, goal, unit = 'x') =>
  console.log(`${label}: ${ours.toFixed(1)} ms vs ${base.toFixed(1)} ms = ${(ours / base).toFixed(2)}${unit} (goal ≤ ${goal}${unit})`);

await buildPage(outDir, {}, `${repoRoot}/bench/docs-render/vite.config.ts`);
const preview = await startPreview({ outDir });
const browser = await launchChromium();
try {
  const page = await browser.newPage({ viewport: { width: 1200, height: 900 } });
  await page.goto(`${preview.origin}/`);
  await page.waitForFunction(() => document.documentElement.dataset.benchReady === 'yes');
  const run = (name, ...args) => page.evaluate(([n, a]) => window.bench[n](...a), [name, args]);

  const five = linesDoc(5000);
  await run('renderOnce', 'plain', five);
  await run('renderOnce', 'ours', five);
  const renders = { ours: [], plain: [] };
  for (let i = 0; i < N; i += 1) {
    renders.plain.push(await run('renderOnce', 'plain', five));
    renders.ours.push(await run('renderOnce', 'ours', five));
  }
  report('5,000-line document, MarkdownView vs react-markdown + remark-gfm, median', median(renders.ours), median(renders.plain), 3);

  const big = sizedDoc(1_000_000);
  const edits = Math.max(3, Math.min(N, 5));
  const plainEdits = await run('remoteEdits', 'plain', big, edits);
  const liveEdits = await run('remoteEdits', 'live', big, edits);
  report('remote edit to a 1 MB live view vs plain re-render, median to paint', median(liveEdits), median(plainEdits), 2);

  const oldLines = Array.from({ length: 20_000 }, (_, i) => `Line ${i}: ${'lorem ipsum '.repeat(3)}${i % 7}`);
  const newLines = oldLines.map((line, i) => (i % 100 === 37 ? `${line} (changed)` : line));
  const oldText = oldLines.join('\n');
  const newText = newLines.join('\n');
  await run('diffOnce', 'library', oldText, newText);
  await run('diffOnce', 'ours', oldText, newText);
  const diffs = { ours: [], library: [] };
  for (let i = 0; i < N; i += 1) {
    diffs.library.push(await run('diffOnce', 'library', oldText, newText));
    diffs.ours.push(await run('diffOnce', 'ours', oldText, newText));
  }
  report('line difference, 20,000 lines with 1 % changed, vs the library line mode, median', median(diffs.ours), median(diffs.library), 1.5);

  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const heap = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'JSHeapUsedSize').value;
  await run('release');
  await cdp.send('HeapProfiler.collectGarbage');
  const before = await heap();
  await run('diffOnce', 'ours', oldText, newText);
  const growth = (await heap()) - before;
  console.log(`line difference heap growth (garbage included): ${(growth / 1048576).toFixed(1)} MB (goal < 50 MB)`);
} finally {
  await browser.close();
  await preview.stop();
}
