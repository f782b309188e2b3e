// The slide renderer in Chromium: every slide of the fixture deck rendered
// by the page's own DOM parser and canvas measurer, shown as an image of
// its sanitised SVG (a malformed SVG would not load), and kept as a
// screenshot in test-artifacts/pptx/.
import assert from 'node:assert/strict';
import { mkdir, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { launchChromium, recordConsole, repoRoot } from './harness.mjs';
import { pptxPageScript } from './pptx-bundle.mjs';

const artifacts = join(repoRoot, 'test-artifacts', 'pptx');
let browser;
let page;
let consoleLines;
let buildDir;

before(async () => {
  buildDir = join(tmpdir(), `pptx-page-${process.pid}`);
  const script = await pptxPageScript(buildDir);
  await mkdir(artifacts, { recursive: true });
  browser = await launchChromium();
  page = await browser.newPage({ viewport: { width: 1100, height: 700 } });
  consoleLines = recordConsole(page);
  await page.setContent('<!doctype html><html><body style="margin:0;background:#888"></body></html>');
  await page.addScriptTag({ content: script });
});

after(async () => {
  await browser?.close();
  if (buildDir) await rm(buildDir, { recursive: true, force: true });
});

test('every fixture slide renders to a well-formed SVG that shows as an image', async () => {
  const slides = await page.evaluate(async () => {
    const { PptxPackage, renderSlideSvg, buildDeck, sanitizeSlideSvg } = window.pptxPage;
    const pkg = await PptxPackage.load(buildDeck());
    return pkg.slidePaths().map((path) => {
      const svg = renderSlideSvg(pkg, path);
      const parsed = new DOMParser().parseFromString(svg, 'image/svg+xml');
      return { path, svg: sanitizeSlideSvg(svg), parseError: parsed.getElementsByTagName('parsererror').length > 0 };
    });
  });
  assert.deepEqual(
    slides.map((slide) => slide.path),
    ['ppt/slides/slide3.xml', 'ppt/slides/slide1.xml', 'ppt/slides/slide2.xml'],
  );
  for (const [index, slide] of slides.entries()) {
    assert.equal(slide.parseError, false, `${slide.path} is well-formed`);
    const shown = await page.evaluate(async (svg) => {
      document.body.replaceChildren();
      const image = document.createElement('img');
      image.id = 'slide';
      image.src = URL.createObjectURL(new Blob([svg], { type: 'image/svg+xml' }));
      document.body.append(image);
      await new Promise((resolve, reject) => {
        image.onload = resolve;
        image.onerror = () => reject(new Error('the slide image did not load'));
      });
      // Colours at the left and right of the top edge, and in the middle.
      const canvas = document.createElement('canvas');
      canvas.width = image.naturalWidth;
      canvas.height = image.naturalHeight;
      const context = canvas.getContext('2d');
      context.drawImage(image, 0, 0);
      const at = (x, y) => Array.from(context.getImageData(x, y, 1, 1).data.slice(0, 3));
      return { width: image.naturalWidth, height: image.naturalHeight, left: at(2, 2), right: at(canvas.width - 3, 2) };
    }, slide.svg);
    assert.deepEqual([shown.width, shown.height], [960, 540]);
    if (index === 0) {
      // The first slide's gradient runs from white on the left to a light accent on the right.
      assert.ok(shown.left.every((channel) => channel >= 250), `left ${shown.left}`);
      assert.ok(shown.left[0] - shown.right[0] > 40, `right ${shown.right}`);
    } else {
      // The others take the master's theme background (#f3f3f3).
      assert.deepEqual(shown.left, [243, 243, 243]);
    }
    await page.locator('#slide').screenshot({ path: join(artifacts, `slide-${index + 1}.png`) });
  }
  assert.deepEqual(consoleLines.filter((line) => line.type === 'error' || line.type === 'pageerror'), []);
});
