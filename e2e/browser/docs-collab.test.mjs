// The shared editor of cloud documents in a real build, in Debian's Chromium
// against the local cloud: the demo user and the teammate in two browser
// contexts on the same documents. Screenshots go to test-artifacts/docs-collab.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { recordConsole, repoRoot, startCloudPage } from './harness.mjs';

const en = JSON.parse(readFileSync(`${repoRoot}/web/i18n/web/en.json`, 'utf8'));
const T = en.DocEditor;
const shots = `${repoRoot}/test-artifacts/docs-collab`;
const USERS = { demo: 'demo@vexlor.local', teammate: 'teammate@vexlor.local' };
let setup;
let demo;
let mate;

async function signIn(email) {
  const context = await setup.browser.newContext({ locale: 'en-US', viewport: { width: 1280, height: 900 } });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: setup.preview.origin });
  const page = await context.newPage();
  const consoleLines = recordConsole(page);
  await page.goto(`${setup.preview.origin}/`);
  await page.locator('[data-slot="sign-in-screen"]').waitFor();
  await page.getByLabel(en.Auth.emailLabel).fill(email);
  await page.getByLabel(en.Auth.passwordLabel, { exact: true }).fill('vexlor-demo');
  await page.locator('form').getByRole('button', { name: en.Auth.signIn }).click();
  await page.waitForFunction(() => document.documentElement.dataset.fixtureReady === 'yes');
  return { context, page, consoleLines };
}

/** Opens the shared editor on `path` in a fresh page of the context (the session is kept). */
async function openDoc(who, path) {
  who.page = await who.context.newPage();
  who.consoleLines = recordConsole(who.page);
  await who.page.goto(`${setup.preview.origin}/?path=${encodeURIComponent(path)}`);
  await who.page.locator('[data-fixture="collab-page"] .cm-content').waitFor();
  return who.page;
}

/** Runs a document-source call in the teammate's first page. */
function viaSource(who, method, args) {
  return who.home.evaluate(
    ([m, a]) => {
      const f = window.__docsFixture;
      return f.source()[m]({ repositoryId: f.repositoryId, ...a });
    },
    [method, args],
  );
}

function fetchSource(who, path) {
  return who.home.evaluate((p) => {
    const f = window.__docsFixture;
    return f.source().fetchDocumentSource(f.repositoryId, p);
  }, path);
}

const editorText = (page) => page.evaluate(() => [...document.querySelectorAll('.cm-content .cm-line')].map((l) => l.textContent).join('\n'));
const waitForText = (page, text, timeout = 15_000) =>
  page.waitForFunction((t) => [...document.querySelectorAll('.cm-content .cm-line')].map((l) => l.textContent).join('\n').includes(t), text, { timeout });
const status = (page) => page.getByTestId('doc-editor-status');

/** Every list of the document outbox in the page's IndexedDB. */
function outboxLists(page) {
  return page.evaluate(
    () =>
      new Promise((resolve, reject) => {
        const req = indexedDB.open('vexlor-document-outbox', 1);
        req.onupgradeneeded = () => req.result.createObjectStore('entries');
        req.onerror = () => reject(req.error);
        req.onsuccess = () => {
          const all = req.result.transaction('entries', 'readonly').objectStore('entries').getAll();
          all.onsuccess = () => {
            req.result.close();
            resolve(all.result.map((v) => JSON.parse(v)));
          };
          all.onerror = () => reject(all.error);
        };
      }),
  );
}

async function typeAtEndOf(page, lineText, text) {
  await page.locator('.cm-line', { hasText: lineText }).first().click();
  await page.keyboard.press('End');
  await page.keyboard.type(text);
}

const unique = (name) => `docs/collab-${name}-${Date.now().toString(36)}.md`;

before(async () => {
  mkdirSync(shots, { recursive: true });
  setup = await startCloudPage(`${repoRoot}/test-artifacts/docs-collab-dist`, { configFile: `${repoRoot}/e2e/browser/fixtures/docs-collab.vite.config.ts` });
  demo = await signIn(USERS.demo);
  mate = await signIn(USERS.teammate);
  demo.home = demo.page;
  mate.home = mate.page;
});

after(async () => {
  await demo?.context.close();
  await mate?.context.close();
  await setup?.stop();
});

test('typing shows in the other context; offline and a crash lose nothing; git gets every edit', async () => {
  const path = unique('together');
  await viaSource(mate, 'putDocument', { path, markdown: '# Shared page\n\nstart\n' });
  const a = await openDoc(demo, path);
  const b = await openDoc(mate, path);

  await typeAtEndOf(a, 'start', ' from demo');
  await waitForText(b, 'start from demo');
  // Each sees the other in the header, and the demo user's caret in the teammate's text.
  await a.locator('[data-testid="doc-editor-frame"] header [title="Team Mate"]').waitFor();
  await b.locator('[data-testid="doc-editor-frame"] header [title="Demo User"]').waitFor();
  await b.locator('.cm-remoteCaretAvatar-badge[title="Demo User"]').waitFor({ state: 'attached' });
  await a.getByText(T.saved, { exact: true }).waitFor();
  await a.screenshot({ path: `${shots}/together-demo.png` });
  await b.screenshot({ path: `${shots}/together-teammate.png` });

  // A dropped connection: the edit waits in the outbox and goes once the page is back.
  await demo.context.setOffline(true);
  try {
    await typeAtEndOf(a, 'start from demo', ' offline');
    await a.waitForFunction(() => document.querySelector('[data-testid="doc-editor-status"]').textContent === '');
    await a.screenshot({ path: `${shots}/offline-demo.png` });
  } finally {
    await demo.context.setOffline(false);
  }
  await a.getByText(T.saved, { exact: true }).waitFor();
  await waitForText(b, 'start from demo offline', 30_000);

  // A crash: offline, type, the tab goes away without closing the editor.
  await demo.context.setOffline(true);
  try {
    await typeAtEndOf(a, 'start from demo offline', ' crash');
    await a.waitForFunction(() => document.querySelector('[data-testid="doc-editor-status"]').textContent === '');
    // The last keystroke's batch (80 ms) is written to IndexedDB before the tab goes.
    await a.waitForTimeout(500);
    const stored = await outboxLists(a);
    assert.ok(stored.some((list) => list.length > 0), 'the unsent edit is in IndexedDB');
    await a.close({ runBeforeUnload: false });
  } finally {
    await demo.context.setOffline(false);
  }
  const again = await openDoc(demo, path);
  try {
    await waitForText(again, 'start from demo offline crash');
  } catch (error) {
    await again.screenshot({ path: `${shots}/failed-reopen.png` });
    console.log(await editorText(again));
    throw error;
  }
  await waitForText(b, 'start from demo offline crash', 30_000);
  await again.getByText(T.saved, { exact: true }).waitFor();
  await again.waitForFunction(
    async () =>
      new Promise((resolve) => {
        const req = indexedDB.open('vexlor-document-outbox', 1);
        req.onsuccess = () => {
          const all = req.result.transaction('entries', 'readonly').objectStore('entries').getAll();
          all.onsuccess = () => {
            req.result.close();
            resolve(all.result.every((v) => JSON.parse(v).length === 0));
          };
        };
      }),
    undefined,
    { polling: 500 },
  );
  await b.screenshot({ path: `${shots}/after-crash-teammate.png` });

  // The git version holds every edit, committed by the editor.
  const expected = '# Shared page\n\nstart from demo offline crash\n';
  const deadline = Date.now() + 30_000;
  let snapshot;
  while (Date.now() < deadline) {
    snapshot = await fetchSource(mate, path);
    if (snapshot?.markdown === expected) break;
    await b.waitForTimeout(500);
  }
  assert.equal(snapshot?.markdown, expected);
  const history = await mate.home.evaluate((p) => window.__docsFixture.source().fetchDocHistory(window.__docsFixture.repositoryId, p), path);
  assert.match(history[0].message, /Vexlor-Editor: /);
  assert.equal(await editorText(again), expected);
  for (const who of [demo, mate]) assert.deepEqual(who.consoleLines.filter((l) => l.type === 'pageerror'), []);
  await again.close();
  await b.close();
});

test('a move: with unsent edits the draft stays; with everything sent the editor follows', async () => {
  const first = unique('move-unsent');
  await viaSource(mate, 'putDocument', { path: first, markdown: 'moving\n' });
  const a = await openDoc(demo, first);
  await a.getByText(T.saved, { exact: true }).waitFor();
  // The demo user's updates cannot reach the cloud; the live channels stay.
  const refuse = (route) => route.abort('internetdisconnected');
  await demo.context.route('**/functions/v1/collab-update', refuse);
  try {
    await typeAtEndOf(a, 'moving', ' unsent words');
    await a.waitForFunction(() => document.querySelector('[data-testid="doc-editor-status"]').textContent === '');
    const target = unique('moved-here');
    await viaSource(mate, 'moveDocument', { fromPath: first, toPath: target });
    await a.getByText(T.movedWithUnsaved).waitFor();
    assert.equal(await a.getByLabel(T.recoveryDraftLabel).inputValue(), 'moving unsent words\n');
    await a.screenshot({ path: `${shots}/moved-with-unsaved.png` });
  } finally {
    await demo.context.unroute('**/functions/v1/collab-update', refuse);
  }
  await a.close();

  const second = unique('move-sent');
  await viaSource(mate, 'putDocument', { path: second, markdown: 'follow me\n' });
  const c = await openDoc(demo, second);
  await typeAtEndOf(c, 'follow me', ' please');
  await c.getByText(T.saved, { exact: true }).waitFor();
  const next = unique('followed');
  await viaSource(mate, 'moveDocument', { fromPath: second, toPath: next });
  await c.waitForFunction((p) => document.documentElement.dataset.relocated === p, next);
  await c.getByTestId('doc-editor-path').filter({ hasText: next.split('/').join(' / ') }).waitFor();
  await waitForText(c, 'follow me please');
  await typeAtEndOf(c, 'follow me please', '!');
  await c.getByText(T.saved, { exact: true }).waitFor();
  await c.screenshot({ path: `${shots}/followed.png` });
  await c.close();
});

test('deleted elsewhere: the text turns read-only, and the session is listed among the deleted drafts', async () => {
  const path = unique('deleted');
  await viaSource(mate, 'putDocument', { path, markdown: 'short lived\n' });
  const a = await openDoc(demo, path);
  await typeAtEndOf(a, 'short lived', ' but remembered');
  await a.getByText(T.saved, { exact: true }).waitFor();
  const { sha } = await fetchSource(mate, path);
  await viaSource(mate, 'deleteDocument', { path, sha });
  await a.getByText(T.deletedNotice).waitFor();
  const draft = a.getByLabel(T.recoveryDraftLabel);
  assert.equal(await draft.inputValue(), 'short lived but remembered\n');
  assert.equal(await draft.evaluate((el) => el.readOnly), true);
  assert.equal(await a.locator('.cm-content').count(), 0);
  await a.screenshot({ path: `${shots}/deleted.png` });
  await a.close();

  const page = await demo.context.newPage();
  await page.goto(`${setup.preview.origin}/?path=${encodeURIComponent(path)}`);
  await page.getByText(T.recoveryCandidates).first().waitFor();
  await page.getByRole('button', { name: /^Draft 1 · deleted / }).click();
  const recovered = page.getByLabel(T.recoveryDraftLabel);
  await recovered.waitFor();
  assert.equal(await recovered.inputValue(), 'short lived but remembered\n');
  await page.getByRole('button', { name: T.copyServerDraft, exact: true }).click();
  await page.waitForFunction(async () => (await navigator.clipboard.readText()) === 'short lived but remembered\n');
  await page.screenshot({ path: `${shots}/deleted-drafts.png` });
  await page.close();
});

test('git changed under the shared text: the conflict is reviewed and the result lands in git', async () => {
  const path = unique('conflict');
  await viaSource(mate, 'putDocument', { path, markdown: 'line\n' });
  const a = await openDoc(demo, path);
  const { sha } = await fetchSource(mate, path);
  await viaSource(mate, 'putDocument', { path, markdown: 'line from git\n', sha });
  await typeAtEndOf(a, 'line', ' shared');
  await a.getByText(T.checkpointAttention).waitFor();
  await a.screenshot({ path: `${shots}/attention.png` });
  await a.getByRole('button', { name: T.checkpointReview }).click();
  const dialog = a.getByRole('dialog');
  await dialog.waitFor();
  assert.equal(await dialog.getByLabel(T.checkpointLocal).inputValue(), 'line shared\n');
  assert.equal(await dialog.getByLabel(T.checkpointRemote).inputValue(), 'line from git\n');
  assert.equal(await dialog.getByLabel(T.checkpointPending).inputValue(), 'line\n');
  await dialog.getByLabel(T.checkpointResult).fill('line shared, and from git\n');
  await a.screenshot({ path: `${shots}/review.png` });
  await dialog.getByRole('button', { name: T.checkpointResolve }).click();
  await a.waitForFunction(() => document.documentElement.dataset.editorClosed === 'yes', undefined);
  assert.equal((await fetchSource(mate, path)).markdown, 'line shared, and from git\n');
  await a.close();
});
