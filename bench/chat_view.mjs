// Opening a channel of 200 messages in headless Chromium against rendering the same 200 bodies
// alone; one keystroke in its composer and one Alt+Down step across 300 channels against that open.
import { fileURLToPath } from 'node:url';
import { bundleBenchPage } from './page-bundle.mjs';
import { launchChromium } from '../e2e/browser/harness.mjs';

const ROUNDS = Number(process.env.BENCH_ROUNDS || 21);
const entry = fileURLToPath(new URL('./chat_view/page.tsx', import.meta.url));

const code = await bundleBenchPage(entry, 'chatViewBench');

const browser = await launchChromium();
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.setContent('<!doctype html><html><body></body></html>');
  await page.addScriptTag({ content: code });
  if (errors.length) throw new Error(errors.join('\n'));
  const r = await page.evaluate((rounds) => window.runBench(rounds), ROUNDS);
  if (errors.length) throw new Error(errors.join('\n'));
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const open = median(r.open);
  const bodies = median(r.bodies);
  const key = median(r.keystroke);
  const alt = median(r.altDown);
  console.log(`channel of 200 messages: open median ${open.toFixed(1)} ms | 200 bodies alone ${bodies.toFixed(1)} ms | ratio ${(open / bodies).toFixed(2)}x (goal <= 1.5x)`);
  console.log(`one keystroke in the composer: median ${key.toFixed(2)} ms | ratio to open ${(key / open).toFixed(3)}x (goal <= 0.1x)`);
  console.log(`Alt+Down across 300 channels: median ${alt.toFixed(2)} ms | ratio to open ${(alt / open).toFixed(3)}x (goal <= 0.1x)`);
} finally {
  await browser.close();
}
