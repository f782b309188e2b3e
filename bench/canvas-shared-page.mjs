// The shared-document page in headless Chromium: a 2,000-card canvas (its picture decoded and its
// card list shown) against the same page showing a Markdown document of the same size, measured
// in the same run from mounting to the painted frame, median (goal ≤ 2×). The Markdown is plain
// prose. Goals are printed, not enforced.
// BENCH_N sets the number of samples (default 5).
import { buildPage, launchChromium, repoRoot, startPreview } from '../e2e/browser/harness.mjs';

const N = Number(process.env.BENCH_N || 5);
const outDir = `${repoRoot}/test-artifacts/bench-canvas-shared-page-dist`;
const CARDS = 2000;

const BASE = { repositoryId: 'a1b2c3d4-0000-4000-8000-000000000001', projectId: 'p1', workspaceId: 'w1', sha: 'abc123' };

function canvasText() {
  const nodes = [];
  const edges = [];
  for (let i = 0; i < CARDS; i += 1) {
    const x = (i % 50) * 260;
    const y = Math.floor(i / 50) * 180;
    const kind = i % 3 === 1 ? { kind: 'sticky', color: '3' } : i % 3 === 2 ? { kind: 'shape', shape: 'rounded' } : {};
    nodes.push({ id: `card-${i}`, type: 'text', ...kind, text: `Card ${i}: review the plan with the team`, x, y, width: 220, height: 140 });
    if (i % 2 === 1) edges.push({ id: `edge-${i}`, fromNode: `card-${i - 1}`, toNode: `card-${i}`, toEnd: 'arrow' });
  }
  return JSON.stringify({ nodes, edges }, null, 2);
}

// Plain prose: headings, paragraphs and lists, the cheapest Markdown to render, so the baseline is
// not slowed by highlighting or math.
const BLOCK = [
  '## Section heading',
  '',
  'A paragraph with **bold**, *emphasis* and a [link](other.md), long enough to wrap across the line once or twice.',
  '',
  '- first item',
  '- second item',
  '',
].join('\n');

function markdownOfSize(size) {
  let text = '# Plan\n\n';
  while (text.length < size) text += `${BLOCK}\n`;
  return text.slice(0, size);
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

await buildPage(outDir, {}, `${repoRoot}/bench/canvas-shared-page/vite.config.ts`);
const preview = await startPreview({ outDir });
const browser = await launchChromium();
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(`${preview.origin}/`);
  await page.waitForFunction(() => document.documentElement.dataset.benchReady === 'yes');
  const canvas = canvasText();
  const markdown = markdownOfSize(canvas.length);
  const canvasRecord = { ...BASE, path: 'docs/board.canvas', title: 'board.canvas', kind: 'canvas', canvas };
  const markdownRecord = { ...BASE, path: 'docs/plan.md', title: 'Plan', kind: 'markdown', markdown };
  const open = (kind, record) => page.evaluate(([k, r, c]) => window.bench.openOnce(k, r, c), [kind, record, kind === 'canvas' ? CARDS : 0]);

  // One warm-up of each: the lazily loaded chunks and the highlighter's languages.
  await open('markdown', markdownRecord);
  await open('canvas', canvasRecord);
  const times = { canvas: [], markdown: [] };
  for (let i = 0; i < N; i += 1) {
    times.markdown.push(await open('markdown', markdownRecord));
    times.canvas.push(await open('canvas', canvasRecord));
  }
  if (errors.length) throw new Error(errors.join('\n'));
  const ours = median(times.canvas);
  const base = median(times.markdown);
  console.log(
    `shared page, ${CARDS.toLocaleString('en')}-card canvas vs Markdown of equal size (${canvas.length.toLocaleString('en')} characters), ` +
      `median to paint: ${ours.toFixed(1)} ms vs ${base.toFixed(1)} ms = ${(ours / base).toFixed(2)}x (goal ≤ 2x)`,
  );
} finally {
  await browser.close();
  await preview.stop();
}
