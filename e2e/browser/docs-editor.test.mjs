// The document editors in a real build, in Debian's Chromium against the
// local cloud: saving a new document, the live preview, dropped files, the
// link dialogs, completion, what opening the editor loads, and screenshots.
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
    await content.locator('.cm-lp-mermaid svg').waitFor();
    // The cursor entering the bold text shows its markers.
    await boldLine.locator('.cm-lp-strong').click();
    try {
      await page.waitForFunction(() => [...document.querySelectorAll('.cm-line')].some((l) => l.textContent.includes('**bold**')), undefined);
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
      await b.page.waitForFunction(() => [...document.querySelectorAll('.cm-line')].some((l) => l.textContent.includes('![photo|500](https://example.invalid/p.png)')), undefined);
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

/** Whether some line of the editor holds text matching `pattern` (a construct shows raw while the cursor is on it). */
async function lineMatching(page, pattern, timeout = 10_000) {
  try {
    await page.waitForFunction((source) => [...document.querySelectorAll('.cm-line')].some((l) => new RegExp(source).test(l.textContent)), pattern.source, { timeout });
  } catch (error) {
    console.log(`no line matches ${pattern}:`, await page.locator('.cm-line').allTextContents(), 'focus:', await page.evaluate(() => document.activeElement?.outerHTML.slice(0, 120)));
    throw error;
  }
}

/** Drops a file on the editor's last line, as a drag from the desktop would. */
function dropFile(page, name, type, base64) {
  return page.evaluate(
    ({ name, type, base64 }) => {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const data = new DataTransfer();
      data.items.add(new File([bytes], name, { type }));
      const content = document.querySelector('.cm-content');
      const box = content.getBoundingClientRect();
      content.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true, clientX: box.left + 4, clientY: box.bottom - 4 }));
    },
    { name, type, base64 },
  );
}

// A 1×1 PNG.
const PIXEL = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';

test('dropped files: a PNG is uploaded under docs/assets and linked, a .7z is refused', async () => {
  const T = en.DocEditor;
  const { context, page, consoleLines } = await signedIn('en-US', '?editor=new');
  try {
    const title = `Drop ${Date.now()}`;
    await page.getByRole('textbox', { name: T.editorLabel }).click();
    await page.keyboard.insertText(`# ${title}\n\nbefore the picture\n`);
    await page.getByText(T.saved, { exact: true }).waitFor();

    await dropFile(page, 'archive.7z', 'application/x-7z-compressed', 'N3q8ryccAAQ=');
    await page.getByRole('alert').filter({ hasText: T.attachUnsupported }).waitFor();

    await dropFile(page, 'pixel.png', 'image/png', PIXEL);
    await page.getByRole('status').filter({ hasText: T.toastAttached.replace('{name}', 'pixel.png') }).waitFor();
    // The link sits on its own line, relative to the document; the cursor on it shows it raw.
    await page.keyboard.press('ArrowUp');
    await lineMatching(page, /^!\[pixel\.png\]\(assets\/pixel-\d{14}\.png\)$/);
    // The refused archive left no trace.
    assert.equal(await page.locator('.cm-line', { hasText: '7z' }).count(), 0);
    await page.getByText(T.saved, { exact: true }).waitFor();
    assert.deepEqual(consoleLines.filter((line) => line.type === 'pageerror'), []);
  } finally {
    await context.close();
  }
});

test('the link dialogs: a link to another page\'s section, to this page\'s heading, and named link targets', async () => {
  const T = en.DocEditor;
  const { context, page } = await signedIn('en-US', '?editor=new');
  try {
    const title = `Links ${Date.now()}`;
    await page.getByRole('textbox', { name: T.editorLabel }).click();
    await page.keyboard.insertText(`# ${title}\n\n## Billing notes\n\nsee `);
    const toolbar = page.getByRole('toolbar', { name: T.toolbar });

    // Another page, one of its sections.
    await toolbar.getByRole('button', { name: T.tbDocLink }).click();
    const linkDialog = page.getByRole('dialog', { name: T.docLinkTitle });
    await linkDialog.getByLabel(T.docLinkSearchPlaceholder).fill('welcome');
    await linkDialog.getByRole('option', { name: /welcome\.md/ }).click();
    await linkDialog.getByRole('option', { name: 'How we write' }).click();
    await linkDialog.getByRole('button', { name: T.docLinkInsert }).click();
    await linkDialog.waitFor({ state: 'detached' });
    await lineMatching(page, /see \[How we write\]\(welcome\.md#how-we-write\)/);

    // This page: a section is needed before the link can be written.
    await page.keyboard.insertText(' and ');
    await toolbar.getByRole('button', { name: T.tbDocLink }).click();
    await linkDialog.getByLabel(T.docLinkLabel).fill('the bill');
    await linkDialog.getByRole('option', { name: T.docLinkThisPage }).click();
    assert.equal(await linkDialog.getByRole('button', { name: T.docLinkInsert }).isDisabled(), true);
    await linkDialog.getByRole('option', { name: 'Billing notes' }).click();
    await linkDialog.getByRole('button', { name: T.docLinkInsert }).click();
    await linkDialog.waitFor({ state: 'detached' });
    await lineMatching(page, /and \[the bill\]\(#billing-notes\)$/);

    // A link target whose name a heading already uses is refused; another one is written at the cursor.
    await page.keyboard.insertText('\n\n');
    await toolbar.getByRole('button', { name: T.tbAnchor }).click();
    const anchorDialog = page.getByRole('dialog', { name: T.anchorTitle });
    await anchorDialog.getByLabel(T.anchorNameLabel).fill('Billing Notes');
    await anchorDialog.getByRole('alert').filter({ hasText: T.anchorDuplicate }).waitFor();
    assert.equal(await anchorDialog.getByRole('button', { name: T.anchorInsert, exact: true }).isDisabled(), true);
    await anchorDialog.getByLabel(T.anchorNameLabel).fill('Pay Day');
    await anchorDialog.getByText(T.anchorPreview.replace('{anchor}', 'pay-day')).waitFor();
    assert.equal(await anchorDialog.getByRole('alert').count(), 0);
    await anchorDialog.getByLabel(T.anchorNameLabel).press('Enter');
    await anchorDialog.waitFor({ state: 'detached' });
    await lineMatching(page, /^<a name="pay-day"><\/a>$/);

    // The new target is a section of this page now, and its name is taken.
    await toolbar.getByRole('button', { name: T.tbAnchor }).click();
    await anchorDialog.getByLabel(T.anchorNameLabel).fill('pay day');
    await anchorDialog.getByRole('alert').filter({ hasText: T.anchorDuplicate }).waitFor();
    await page.keyboard.press('Escape');
    await page.getByText(T.saved, { exact: true }).waitFor();
    await page.screenshot({ path: `${shots}/links-en.png` });
  } finally {
    await context.close();
  }
});

test('"[[" also offers the project\'s issues, linked to their page on the git host', async () => {
  const T = en.DocEditor;
  const { context, page } = await signedIn('en-US', '?editor=new');
  try {
    await page.getByRole('textbox', { name: T.editorLabel }).click();
    await page.keyboard.insertText(`# Issues ${Date.now()}\n\n`);
    await page.keyboard.type('[[#3');
    const option = page.locator('.cm-tooltip-autocomplete li').filter({ hasText: '#3' });
    await option.first().waitFor();
    assert.equal(await option.count(), 1);
    // The list takes a choice only a moment after it opened.
    await page.waitForTimeout(200);
    await option.click();
    await lineMatching(page, /^\[#3\]\(https:\/\/github\.com\/vexlor-demo\/demo-app\/issues\/3\)$/);
  } finally {
    await context.close();
  }
});

test('the Japanese editor, on an existing document; it waits for the editor and math chunks, and loads no diagram code', async () => {
  const { context, page } = await signedIn('ja-JP', '?path=docs/welcome.md');
  try {
    await page.getByRole('textbox', { name: ja.DocEditor.editorLabel }).waitFor();
    await page.getByRole('toolbar', { name: ja.DocEditor.toolbar }).waitFor();
    await page.screenshot({ path: `${shots}/editor-ja.png` });

    const chunkMap = JSON.parse(readFileSync(`${repoRoot}/test-artifacts/docs-editor-dist.web-chunks.json`, 'utf8'));
    const fileOf = (name) => chunkMap.chunks.find((chunk) => chunk.name === name)?.fileName;
    const diagramFiles = chunkMap.chunks.filter((chunk) => chunk.modules.some((id) => /[\\/]node_modules[\\/]mermaid[\\/]/.test(id))).map((chunk) => chunk.fileName);
    assert.ok(fileOf('vendor-editor') && fileOf('vendor-math') && diagramFiles.length > 0);
    const loaded = await page.evaluate(() => performance.getEntriesByType('resource').map((entry) => new URL(entry.name).pathname.slice(1)));
    assert.ok(loaded.includes(fileOf('vendor-editor')), 'the editor chunk was loaded');
    assert.ok(loaded.includes(fileOf('vendor-math')), 'the math chunk was loaded');
    assert.deepEqual(loaded.filter((file) => diagramFiles.includes(file)), [], 'no diagram chunk without a diagram');
  } finally {
    await context.close();
  }
});
