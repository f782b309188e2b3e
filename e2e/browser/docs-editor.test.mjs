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
