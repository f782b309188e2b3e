// The document editors in a real build, in Debian's Chromium against the
// local cloud: saving a new document, the live preview, and screenshots.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { recordConsole, repoRoot, startCloudPage } from './harness.mjs';

const en = JSON.parse(readFileSync(`${repoRoot}/web/i18n/web/en.json`, 'utf8'));
const ja = JSON.parse(readFileSync(`${repoRoot}/web/i18n/web/ja.json`, 'utf8'));
const shots = `${repoRoot}/test-artifacts/docs-editor`;
let setup;

before(async () => {
  mkdirSync(shots, { recursive: true });
  setup = await startCloudPage(`${repoRoot}/test-artifacts/docs-editor-dist`, {
    configFile: `${repoRoot}/e2e/browser/fixtures/docs-editor.vite.config.ts`,
  });
});

after(() => setup?.stop());

async function signedIn(locale, query) {
  const context = await setup.browser.newContext({ locale, viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  const consoleLines = recordConsole(page);
  await page.goto(`${setup.preview.origin}/${query}`);
  await page.locator('[data-slot="sign-in-screen"]').waitFor();
  const auth = locale.startsWith('ja') ? ja.Auth : en.Auth;
  await page.getByLabel(auth.emailLabel).fill('demo@vexlor.local');
  await page.getByLabel(auth.passwordLabel, { exact: true }).fill('vexlor-demo');
  await page.locator('form').getByRole('button', { name: auth.signIn }).click();
  await page.locator('[data-fixture="editor-page"] .cm-content').waitFor();
  return { context, page, consoleLines };
}

test('a new document saves to docs/{title}.md and draws its Markdown half rendered', async () => {
  const { context, page, consoleLines } = await signedIn('en-US', '?editor=new');
  try {
    const T = en.DocEditor;
    const editor = page.getByRole('textbox', { name: T.editorLabel });
    const title = `Browser note ${Date.now()}`;
    await editor.click();
    await page.keyboard.type(`# ${title}\n`);
    await page.getByText(T.saving).waitFor();
    await page.getByText(T.saved, { exact: true }).waitFor();
    assert.equal(await page.evaluate(() => document.documentElement.dataset.created), `docs/${title}.md`);

    // Each construct on a line of its own; the cursor ends on a last empty line.
    await page.keyboard.insertText('Some **bold** and ==marked== text, $x^2$ too.\n\n- [ ] task\n\n```mermaid\ngraph TD; A-->B\n```\n\nend\n');
    const content = page.locator('.cm-content');
    await content.locator('.cm-lp-strong').first().waitFor();
    const boldLine = content.locator('.cm-line', { hasText: 'Some' });
    assert.equal((await boldLine.textContent()).includes('**'), false);
    assert.equal(await boldLine.locator('.cm-lp-highlight').textContent(), 'marked');
    await boldLine.locator('.katex').waitFor();
    await content.locator('.cm-lp-mermaid svg').waitFor({ timeout: 30_000 });
    // The cursor entering the bold text shows its markers.
    await boldLine.locator('.cm-lp-strong').click();
    try {
      await page.waitForFunction(() => [...document.querySelectorAll('.cm-line')].some((l) => l.textContent.includes('**bold**')), undefined, { timeout: 5000 });
    } catch (error) {
      await page.screenshot({ path: `${shots}/failed-markers.png` });
      console.log(await content.locator('.cm-line').allTextContents());
      throw error;
    }

    // The task box writes the marker.
    await content.locator('.cm-line', { hasText: 'end' }).click();
    await content.locator('input.cm-lp-checkbox').click();
    await content.locator('input.cm-lp-checkbox:checked').waitFor();
    // The cursor entering the line shows the written marker.
    await content.locator('.cm-line', { hasText: 'task' }).click();
    await page.waitForFunction(() => [...document.querySelectorAll('.cm-line')].some((l) => l.textContent.includes('- [x] task')));

    // Every toolbar label.
    const toolbar = page.getByRole('toolbar', { name: T.toolbar });
    const labels = await toolbar.locator('button').evaluateAll((buttons) => buttons.map((b) => b.getAttribute('aria-label')));
    assert.deepEqual(labels, [T.tbBold, T.tbItalic, T.tbStrike, T.tbCode, T.tbHighlight, T.tbH1, T.tbH2, T.tbH3, T.tbBulletList, T.tbOrderedList, T.tbTaskList, T.tbQuote, T.tbLink, T.tbCodeBlock, T.tbDocLink, T.tbAnchor]);
    await page.getByText(T.saved, { exact: true }).waitFor();
    await page.screenshot({ path: `${shots}/editor-en.png` });
    assert.deepEqual(consoleLines.filter((line) => line.type === 'pageerror'), []);
  } finally {
    await context.close();
  }
});

test('two writers: a stale save conflicts, "Save" merges; closing in conflict keeps the text; media resize; [[ completion', async () => {
  const T = en.DocEditor;
  const a = await signedIn('en-US', '?editor=new');
  let b;
  try {
    const title = `Shared ${Date.now()}`;
    await a.page.getByRole('textbox', { name: T.editorLabel }).click();
    await a.page.keyboard.insertText(`# ${title}\n\nline one\nline two\n`);
    await a.page.getByText(T.saved, { exact: true }).waitFor();
    const path = `docs/${title}.md`;

    b = await signedIn('en-US', `?path=${encodeURIComponent(path)}`);
    await b.page.locator('.cm-line', { hasText: 'line two' }).waitFor();

    // A saves first, at the end.
    await a.page.keyboard.insertText('A was here\n');
    await a.page.getByText(T.saved, { exact: true }).waitFor();
    // B's save carries the old version.
    await b.page.locator('.cm-line', { hasText: 'line one' }).click();
    await b.page.keyboard.press('End');
    await b.page.keyboard.insertText(' (B)');
    await b.page.getByText(T.conflict).waitFor();
    await b.page.locator('.cm-line', { hasText: 'A was here' }).waitFor();
    await b.page.locator('.cm-line', { hasText: 'line one (B)' }).waitFor();
    await b.page.screenshot({ path: `${shots}/conflict-en.png` });
    await b.page.getByRole('button', { name: T.save, exact: true }).click();
    await b.page.getByText(T.saved, { exact: true }).waitFor();

    // Now A is stale: its edit conflicts, and closing keeps the text.
    await a.page.keyboard.insertText('more from A\n');
    await a.page.getByText(T.conflict).waitFor();
    await a.page.getByRole('button', { name: T.close }).click();
    const draft = a.page.getByLabel(T.recoveryDraftLabel);
    await draft.waitFor();
    assert.match(await draft.inputValue(), /more from A/);
    await a.page.getByRole('button', { name: T.close }).click();
    await a.page.waitForFunction(() => document.documentElement.dataset.editorClosed === 'yes');

    // Media: sized from its alt text, resized by its handle.
    await b.page.locator('.cm-line', { hasText: 'line two' }).click();
    await b.page.keyboard.press('End');
    await b.page.keyboard.insertText('\n\n![photo|320x200](https://example.invalid/p.png)\n\nlast');
    const media = b.page.locator('.cm-lp-media');
    await media.waitFor();
    const box = await media.boundingBox();
    assert.equal(Math.round(box.width), 320);
    assert.equal(await media.locator('img').evaluate((img) => img.style.height), '200px');
    const handle = await media.locator('.cm-lp-media-handle').boundingBox();
    await b.page.mouse.move(handle.x + handle.width / 2, handle.y + handle.height / 2);
    await b.page.mouse.down();
    await b.page.mouse.move(handle.x + handle.width / 2 + 90, handle.y + handle.height / 2, { steps: 5 });
    await b.page.mouse.move(handle.x + handle.width / 2 + 180, handle.y + handle.height / 2, { steps: 5 });
    await b.page.mouse.up();
    await b.page.locator('.cm-line', { hasText: 'last' }).click();
    await b.page.locator('.cm-line', { hasText: 'line two' }).click();
    await b.page.keyboard.press('ArrowDown');
    await b.page.keyboard.press('ArrowDown');
    try {
      await b.page.waitForFunction(() => [...document.querySelectorAll('.cm-line')].some((l) => l.textContent.includes('![photo|500](https://example.invalid/p.png)')), undefined, { timeout: 5000 });
    } catch (error) {
      await b.page.screenshot({ path: `${shots}/failed-resize.png` });
      console.log(await b.page.locator('.cm-line').allTextContents(), await media.evaluate((el) => el.outerHTML).catch(() => 'gone'));
      throw error;
    }

    // "[[" offers documents and writes a relative link.
    await b.page.locator('.cm-line', { hasText: 'last' }).click();
    await b.page.keyboard.press('End');
    await b.page.keyboard.type('\n[[welc');
    const option = b.page.locator('.cm-tooltip-autocomplete li').filter({ hasText: 'welcome' }).first();
    await option.waitFor();
    // The list takes a choice only a moment after it opened.
    await b.page.waitForTimeout(200);
    await option.click();
    await b.page.waitForFunction(() => [...document.querySelectorAll('.cm-line')].some((l) => /\[[^\]]+\]\(welcome\.md\)/.test(l.textContent)));
  } finally {
    await a.context.close();
    await b?.context.close();
  }
});

test('the Japanese editor, on an existing document with an image', async () => {
  const { context, page } = await signedIn('ja-JP', '?path=docs/welcome.md');
  try {
    await page.getByRole('textbox', { name: ja.DocEditor.editorLabel }).waitFor();
    await page.getByRole('toolbar', { name: ja.DocEditor.toolbar }).waitFor();
    await page.screenshot({ path: `${shots}/editor-ja.png` });
  } finally {
    await context.close();
  }
});
