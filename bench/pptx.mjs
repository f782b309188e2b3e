// Presentations against baselines measured in the same run, in headless Chromium:
//   readZip / writeZip of a 20 MB deck vs fflate's unzipSync / zipSync of the same parts (goal ≤ 1.5×),
//   first slide of a 60-slide deck shown vs that slide alone in a deck of its own (each a session load + slide 1; ≤ 1.5×),
//   the longest task while the other 59 slides render in the background (goal: none over 50 ms),
//   an undo snapshot of the 20 MB deck vs copying its parts (≤ 2×).
// Each time is the fastest of BENCH_ROUNDS runs (default 10); goals are printed with MET or NOT MET, not enforced.
import { rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchChromium } from '../e2e/browser/harness.mjs';
import { pptxPageScript } from '../e2e/browser/pptx-bundle.mjs';

const ROUNDS = Number(process.env.BENCH_ROUNDS || 10);
const buildDir = join(tmpdir(), `pptx-bench-${process.pid}`);
const script = await pptxPageScript(buildDir);
const browser = await launchChromium();
try {
  const page = await browser.newPage();
  await page.setContent('<!doctype html><html><body></body></html>');
  await page.addScriptTag({ content: script });
  const results = await page.evaluate(async (rounds) => {
    const { PptxPackage, createPptxEditorSession, SLIDES, deckParts, readZip, writeZip, unzipSync, zipSync } = window.pptxPage;
    const fastest = async (run) => {
      let best = Infinity;
      for (let i = 0; i < rounds; i++) {
        const start = performance.now();
        await run();
        best = Math.min(best, performance.now() - start);
      }
      return best;
    };

    // A 20 MB deck: the fixture's parts, 60 slides and 18 MB of pictures that do not compress, 2 MB that do.
    const slides = Array.from({ length: 60 }, (_, index) => SLIDES[index % 3]);
    const big = deckParts({ slides });
    for (let i = 0; i < 18; i++) {
      const picture = new Uint8Array(1024 * 1024);
      for (let at = 0; at < picture.length; at += 65_536) crypto.getRandomValues(picture.subarray(at, at + 65_536));
      big.set(`ppt/media/photo${i}.png`, picture);
    }
    big.set('ppt/media/notes.xml', new TextEncoder().encode('<note>compressible text </note>'.repeat(70_000)));
    const bigZip = writeZip(big);
    const asObject = Object.fromEntries(big);

    const readOurs = await fastest(() => readZip(bigZip));
    const readBase = await fastest(() => unzipSync(bigZip));
    const writeOurs = await fastest(() => writeZip(big));
    const writeBase = await fastest(() => zipSync(asObject, { level: 6 }));

    // Undo snapshot of the big deck, with its XML parts parsed, vs copying every part.
    const pkg = await PptxPackage.load(bigZip);
    for (const path of pkg.slidePaths()) pkg.xml(path);
    const snapshot = await fastest(() => pkg.snapshotParts());
    const copy = await fastest(() => new Map([...big].map(([name, bytes]) => [name, bytes.slice()])));

    // First slide of the 60-slide deck without the pictures.
    const deck = writeZip(deckParts({ slides }));
    const first = await fastest(async () => {
      const session = await createPptxEditorSession(deck, { lazy: true });
      session.renderSlide(1);
    });
    const single = writeZip(deckParts({ slides: slides.slice(0, 1) }));
    const alone = await fastest(async () => {
      const session = await createPptxEditorSession(single, { lazy: true });
      session.renderSlide(1);
    });

    // Background rendering of the rest, watching for long tasks.
    const longTasks = [];
    const observer = new PerformanceObserver((list) => longTasks.push(...list.getEntries().map((entry) => entry.duration)));
    observer.observe({ type: 'longtask' });
    const session = await createPptxEditorSession(deck, { lazy: true });
    session.renderSlide(1);
    await new Promise((resolve) => setTimeout(resolve, 0));
    const slideTimes = [];
    let last = performance.now();
    for await (const slide of session.renderSlides()) {
      const now = performance.now();
      if (slide.slideNumber > 1) slideTimes.push(now - last);
      last = now;
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
    observer.disconnect();

    return {
      deckMb: bigZip.length / 1e6,
      readOurs, readBase, writeOurs, writeBase, snapshot, copy, first, alone,
      longTasks, slowestSlide: Math.max(...slideTimes),
    };
  }, ROUNDS);

  const ratio = (a, b) => (a / b).toFixed(2);
  const ms = (value) => `${value.toFixed(2)} ms`;
  const verdict = (met) => (met ? 'MET' : 'NOT MET');
  console.log(`deck ${results.deckMb.toFixed(1)} MB, fastest of ${ROUNDS}`);
  console.log(`readZip ${ms(results.readOurs)} vs unzipSync ${ms(results.readBase)}: ${ratio(results.readOurs, results.readBase)}× (goal ≤ 1.5×) ${verdict(results.readOurs / results.readBase <= 1.5)}`);
  console.log(`writeZip ${ms(results.writeOurs)} vs zipSync ${ms(results.writeBase)}: ${ratio(results.writeOurs, results.writeBase)}× (goal ≤ 1.5×) ${verdict(results.writeOurs / results.writeBase <= 1.5)}`);
  console.log(`first slide shown ${ms(results.first)} vs that slide alone ${ms(results.alone)}: ${ratio(results.first, results.alone)}× (goal ≤ 1.5×) ${verdict(results.first / results.alone <= 1.5)}`);
  console.log(
    `background rendering of 59 slides: ${results.longTasks.length} tasks over 50 ms` +
      (results.longTasks.length ? ` (longest ${ms(Math.max(...results.longTasks))})` : '') +
      `, slowest slide ${ms(results.slowestSlide)} (goal: none over 50 ms) ${verdict(results.longTasks.length === 0)}`,
  );
  console.log(`undo snapshot ${ms(results.snapshot)} vs copying the parts ${ms(results.copy)}: ${ratio(results.snapshot, results.copy)}× (goal ≤ 2×) ${verdict(results.snapshot / results.copy <= 2)}`);
} finally {
  await browser.close();
  await rm(buildDir, { recursive: true, force: true });
}
