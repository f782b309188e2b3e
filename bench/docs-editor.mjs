// The live-preview Markdown editor against a plain CodeMirror of the same
// Markdown language, in headless Chromium, measured in the same run:
//   typing in a 1 MB document of every construct, p95 keystroke to paint (goal ≤ 2×);
//   cursor moves through the constructs, p95 (≤ 2×);
//   opening a 5,000-line document to its first painted frame (≤ 2.5×);
//   a "[[" keystroke over 2,000 completion candidates vs one without candidates (≤ 1.5×).
// Goals are printed, not enforced. BENCH_N sets the number of samples (default 200).
import { buildPage, launchChromium, repoRoot, startPreview } from '../e2e/browser/harness.mjs';

const N = Number(process.env.BENCH_N || 200);
const outDir = `${repoRoot}/test-artifacts/bench-docs-editor-dist`;

const BLOCK = [
  '# Heading with **bold** and *em*',
  '',
  'Text with `code`, ==highlight==, ~~strike~~, a [link](other.md), [[Wiki]] and $x^2$ math, http://example.com.',
  '',
  '- [ ] a task',
  '- [x] done',
  '- bullet',
  '1. numbered',
  '',
  '> a quote with **bold**',
  '',
  '```js',
  'const x = 1;',
  '```',
  '',
  '---',
  '',
  '$$',
  'a^2 + b^2 = c^2',
  '$$',
  '',
  '![picture|320x200](https://example.invalid/p.png)',
  '',
].join('\n');

function documentOf(size) {
  let text = '';
  while (text.length < size) text += `${BLOCK}\n`;
  return text;
}
const linesDoc = (lines) => documentOf(lines * 60).split('\n').slice(0, lines).join('\n');

const p95 = (values) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * 0.95))];
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

await buildPage(outDir, {}, `${repoRoot}/bench/docs-editor/vite.config.ts`);
const preview = await startPreview({ outDir });
const browser = await launchChromium();
try {
  const page = await browser.newPage({ viewport: { width: 1200, height: 900 } });
  await page.goto(`${preview.origin}/`);
  await page.waitForFunction(() => document.documentElement.dataset.benchReady === 'yes');
  const run = (name, ...args) => page.evaluate(([n, a]) => window.bench[n](...a), [name, args]);

  const big = documentOf(1_000_000);
  const report = (label, ours, base, goal) =>
    console.log(`${label}: ${ours.toFixed(2)} ms vs ${base.toFixed(2)} ms plain = ${(ours / base).toFixed(2)}x (goal ≤ ${goal}x)`);

  // The two editors take turns in rounds, so that a change in the machine's
  // load during the run weighs on both alike.
  const ROUNDS = 4;
  const alternating = async (name) => {
    const samples = { plain: [], live: [] };
    for (let round = 0; round < ROUNDS; round += 1) {
      for (const kind of round % 2 === 0 ? ['plain', 'live'] : ['live', 'plain']) {
        samples[kind].push(...(await run(name, kind, big, Math.ceil(N / ROUNDS))));
      }
    }
    return samples;
  };

  // Warm both once, then measure.
  await run('typing', 'plain', big, 5);
  await run('typing', 'live', big, 5);
  const typing = await alternating('typing');
  report('typing, p95 keystroke to paint, 1 MB', p95(typing.live), p95(typing.plain), 2);

  const moves = await alternating('moves');
  report('cursor moves, p95 to paint, 1 MB', p95(moves.live), p95(moves.plain), 2);

  const five = linesDoc(5000);
  const opens = { plain: [], live: [] };
  for (let i = 0; i < 7; i += 1) {
    opens.plain.push(await run('open', 'plain', five));
    opens.live.push(await run('open', 'live', five));
  }
  report('opening 5,000 lines, median to first paint', median(opens.live), median(opens.plain), 2.5);

  const small = linesDoc(200);
  const without = p95(await run('wikilink', 0, small, Math.min(N, 60)));
  const withCandidates = p95(await run('wikilink', 2000, small, Math.min(N, 60)));
  report('"[[" keystroke, 2,000 candidates vs none, p95', withCandidates, without, 1.5);
} finally {
  await browser.close();
  await preview.stop();
}
