// The canvas page's reviews in a real build, in Debian's Chromium against the
// local cloud's demo data, used as a member would: importing a file over a
// canvas (seen live by a second window), restoring a Git version after a
// dropped answer, resolving a Git conflict made through the documents area,
// and turning the demo's unverified old session into a new canvas. Every
// result is read back through the canvas service. Screenshots of each dialog
// go to test-artifacts/canvas-reviews/.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { repoRoot } from './harness.mjs';
import { T, canvasCall, lookup, newPage, openCanvas, repo, service, surface, useCanvasSuite, waitUntil } from './canvas-support.mjs';

const shots = `${repoRoot}/test-artifacts/canvas-reviews`;
useCanvasSuite('canvas-reviews', shots);

const card = (id, text, x, y, extra = {}) => ({ id, type: 'text', text, x, y, width: 240, height: 120, ...extra });

/** A canvas of the demo repository made through the service, with its first Git version committed. */
async function newCanvas(name, canvas) {
  const path = `docs/${name}`;
  await canvasCall({ action: 'create', repositoryId: repo, path, docId: crypto.randomUUID(), operationId: crypto.randomUUID(), canvas });
  return path;
}

/** Writes a file as the documents area does: straight into the repository, past the canvas service. */
async function writeThroughDocuments(path, text) {
  const { error } = await service.functions.invoke('document', {
    method: 'PUT',
    body: { repositoryId: repo, path, contentBase64: Buffer.from(text).toString('base64') },
  });
  if (error) throw new Error(`document write failed: ${error.message}`);
}

const dialog = (page) => page.locator('[data-slot="form-dialog"]');
const header = (page) => page.locator('[data-slot="canvas-editor"] header');

/** Every canvas service request the page sends, in order. */
function recordCanvasRequests(page) {
  const bodies = [];
  page.on('request', (request) => {
    if (request.method() === 'POST' && request.url().endsWith('/functions/v1/canvas')) bodies.push(request.postDataJSON());
  });
  return bodies;
}

const chooseFile = (page, name, buffer) =>
  page.locator('[data-slot="canvas-import-input"]').setInputFiles({ name, mimeType: 'application/json', buffer });

test('importing a file: reviewed, replaces the canvas for everyone; a broken and a too large file are refused', async () => {
  const path = await newCanvas('Import target.canvas', { nodes: [card('before', 'Before the import', 0, 0)], edges: [] });
  const start = await lookup(path);
  const me = await newPage('demo@vexlor.local');
  const mate = await newPage('teammate@vexlor.local');
  try {
    await openCanvas(me.page, 'Import target.canvas');
    await openCanvas(mate.page, 'Import target.canvas');
    await surface(mate.page).locator('[data-card-id="before"]').waitFor();
    const requests = recordCanvasRequests(me.page);

    const imported = {
      nodes: [card('imported-a', 'Imported A', 0, 0), card('imported-b', 'Imported B', 320, 0, { kind: 'sticky', color: '3' })],
      edges: [{ id: 'imported-edge', fromNode: 'imported-a', toNode: 'imported-b' }],
    };
    await chooseFile(me.page, 'imported.canvas', Buffer.from(JSON.stringify(imported)));
    await dialog(me.page).getByText(T.reviewImport).waitFor();
    await dialog(me.page).getByText(T.importInstructions).waitFor();
    const preview = await dialog(me.page).getByLabel(T.importPreview).inputValue();
    assert.deepEqual(JSON.parse(preview), imported);
    assert.ok(preview.includes('\n  "nodes": ['), 'two-space JSON');
    await me.page.screenshot({ path: `${shots}/import-review.png` });
    // Nothing is written while the review is open.
    assert.deepEqual((await lookup(path)).canvas, start.canvas);
    // While the replacement is on its way, the chooser takes no other file.
    let release;
    const held = new Promise((resolve) => { release = resolve; });
    await me.page.route('**/functions/v1/canvas', async (route) => {
      const request = route.request();
      if (request.method() === 'POST' && request.postDataJSON()?.action === 'replace') await held;
      return route.continue();
    });
    await dialog(me.page).getByRole('button', { name: T.applyImport }).click();
    const input = me.page.locator('[data-slot="canvas-import-input"]');
    await waitUntil(() => input.isDisabled(), 'the chooser disabled while applying');
    assert.equal(await header(me.page).locator('button', { hasText: T.importCanvas }).isDisabled(), true);
    release();
    await dialog(me.page).waitFor({ state: 'detached' });
    await waitUntil(async () => !(await input.isDisabled()), 'the chooser enabled again');
    await me.page.unroute('**/functions/v1/canvas');

    const replaced = await waitUntil(async () => {
      const now = await lookup(path);
      return now.canvas.nodes.some((n) => n.id === 'imported-a') ? now : null;
    }, 'the imported canvas in the service');
    assert.deepEqual(replaced.canvas.nodes.map((n) => n.id), ['imported-a', 'imported-b']);
    assert.deepEqual(replaced.canvas.edges.map((e) => e.id), ['imported-edge']);
    assert.equal(replaced.revision, start.revision + 1);
    const sent = requests.filter((b) => b.action === 'replace');
    assert.equal(sent.length, 1);
    assert.equal(sent[0].revision, start.revision);
    // The page checked the reviewed revision before replacing.
    assert.ok(requests.slice(0, requests.indexOf(sent[0])).some((b) => b.action === 'read'));

    // The second window follows live.
    await surface(mate.page).locator('[data-card-id="imported-b"]').waitFor();
    await surface(mate.page).locator('[data-card-id="before"]').waitFor({ state: 'detached' });
    await surface(me.page).locator('[data-card-id="imported-a"]').waitFor();

    // A file that is not a canvas, and one a byte over the limit: the import error, and nothing sent.
    const importError = me.page.getByRole('alert').filter({ hasText: T.importError });
    await chooseFile(me.page, 'broken.canvas', Buffer.from('{"nodes": [{"id": "x", "type": "text"'));
    await importError.waitFor();
    assert.equal(await dialog(me.page).count(), 0);
    await me.page.screenshot({ path: `${shots}/import-error.png` });
    // A valid choice clears the error; cancelling the review writes nothing.
    await chooseFile(me.page, 'again.canvas', Buffer.from(JSON.stringify(imported)));
    await dialog(me.page).getByText(T.reviewImport).waitFor();
    assert.equal(await importError.count(), 0);
    await dialog(me.page).getByRole('button', { name: T.cancel }).click();
    await dialog(me.page).waitFor({ state: 'detached' });
    const big = Buffer.alloc(1_000_001, 0x20);
    JSON.stringify(imported).split('').forEach((c, i) => { big[i] = c.charCodeAt(0); });
    await chooseFile(me.page, 'big.canvas', big);
    await importError.waitFor();
    assert.equal(await dialog(me.page).count(), 0);
    assert.equal(requests.filter((b) => b.action === 'replace').length, 1);
    assert.equal((await lookup(path)).revision, replaced.revision);
    assert.deepEqual(me.lines.filter((l) => l.type === 'pageerror'), []);
  } catch (error) {
    await me.page.screenshot({ path: `${shots}/failed-import.png` });
    throw error;
  } finally {
    await me.context.close();
    await mate.context.close();
  }
});

test('restoring a Git version twice after its answer was lost sends one operation id and changes the canvas once', async () => {
  const first = { nodes: [card('v1', 'First version', 0, 0)], edges: [] };
  const path = await newCanvas('History target.canvas', first);
  const created = await lookup(path);
  const second = { nodes: [card('v2', 'Second version', 0, 0), card('v2b', 'Added later', 320, 0)], edges: [] };
  await canvasCall({ action: 'replace', docId: created.id, generation: created.generation, revision: created.revision, operationId: crypto.randomUUID(), canvas: second });
  const history = await waitUntil(async () => {
    const h = await canvasCall({ action: 'history', docId: created.id });
    return h.commits.length === 2 ? h : null;
  }, 'two Git versions');
  const { page, context, lines } = await newPage('demo@vexlor.local');
  try {
    await openCanvas(page, 'History target.canvas');
    await surface(page).locator('[data-card-id="v2b"]').waitFor();
    await header(page).getByRole('button', { name: T.historyTitle }).click();
    await dialog(page).getByText(T.historyInstructions).waitFor();
    const entries = dialog(page).locator('[data-slot="canvas-history-versions"] button');
    await entries.first().waitFor();
    assert.equal(await entries.count(), 2);
    const texts = await entries.allInnerTexts();
    // Newest first: message · author · date · short sha · path.
    assert.match(texts[0], new RegExp(`^Update ${path} · Vexlor · .+ · ${history.commits[0].sha.slice(0, 7)} · ${path}$`));
    assert.match(texts[1], new RegExp(`^Create ${path} · Vexlor · .+ · ${history.commits[1].sha.slice(0, 7)} · ${path}$`));
    await entries.nth(1).click();
    const version = dialog(page).getByLabel(T.historyVersion);
    await version.waitFor();
    assert.deepEqual(JSON.parse(await version.inputValue()), first);
    assert.deepEqual(JSON.parse(await dialog(page).getByLabel(T.historyCurrent).inputValue()).nodes.map((n) => n.id), ['v2', 'v2b']);
    await page.screenshot({ path: `${shots}/history.png` });

    // The first restore reaches the service, but its answer is lost on the way back.
    const replaces = [];
    const reads = [];
    let dropped = false;
    await page.route('**/functions/v1/canvas', async (route) => {
      const request = route.request();
      const body = request.method() === 'POST' ? request.postDataJSON() : null;
      if (body?.action === 'read') reads.push(replaces.length);
      if (body?.action !== 'replace') return route.continue();
      replaces.push(body);
      if (dropped) return route.continue();
      dropped = true;
      await route.fetch();
      return route.abort('failed');
    });
    await dialog(page).getByRole('button', { name: T.historyRestore }).click();
    await dialog(page).getByText(T.historyError).waitFor();
    await page.screenshot({ path: `${shots}/history-error.png` });
    const applied = await lookup(path);
    // The restored card comes back under a new id: a deleted id is never used again.
    const restored = applied.canvas.nodes[0];
    assert.notEqual(restored.id, 'v1');
    assert.deepEqual({ ...applied.canvas, nodes: [{ ...restored, id: 'v1' }] }, first);
    assert.equal(applied.revision, created.revision + 2);

    // Pressing it again resends the same intent without checking the revision (which has moved on).
    await dialog(page).getByRole('button', { name: T.historyRestore }).click();
    await dialog(page).waitFor({ state: 'detached' });
    assert.equal(replaces.length, 2);
    assert.equal(replaces[0].operationId, replaces[1].operationId);
    assert.equal(replaces[1].revision, replaces[0].revision);
    assert.ok(reads.includes(0), 'the first attempt read the revision');
    const after = await lookup(path);
    assert.equal(after.revision, applied.revision, 'the repeated intent changed nothing more');
    assert.deepEqual(after.canvas, applied.canvas);
    await surface(page).locator(`[data-card-id="${restored.id}"]`).waitFor();
    await surface(page).locator('[data-card-id="v2b"]').waitFor({ state: 'detached' });
    await page.unroute('**/functions/v1/canvas');
    assert.deepEqual(lines.filter((l) => l.type === 'pageerror'), []);
  } catch (error) {
    await page.screenshot({ path: `${shots}/failed-history.png` });
    throw error;
  } finally {
    await context.close();
  }
});

/** Opens a canvas, then makes its Git file conflict: the file is written through the documents area and the canvas edited after. */
async function conflictOn(page, name, canvas, gitText) {
  const path = await newCanvas(name, canvas);
  await openCanvas(page, name);
  await writeThroughDocuments(path, gitText);
  const now = await lookup(path);
  await canvasCall({ action: 'replace', docId: now.id, generation: now.generation, revision: now.revision, operationId: crypto.randomUUID(),
    canvas: { ...canvas, nodes: [...canvas.nodes, card('edited', 'Edited in the canvas', 0, 400)] } });
  await header(page).getByText(T.gitConflict).waitFor();
  const snapshot = await lookup(path);
  assert.equal(snapshot.gitStatus, 'conflict');
  return { path, snapshot };
}

test('resolving a Git conflict made through the documents area: a retry after a failure, an edit, and the result in Git', async () => {
  const { page, context, lines } = await newPage('demo@vexlor.local');
  try {
    const base = { nodes: [card('mine', 'Mine', 0, 0)], edges: [] };
    const theirs = JSON.stringify({ nodes: [card('theirs', 'Written in Git', 400, 0)], edges: [] }, null, 2);
    const { path, snapshot } = await conflictOn(page, 'Conflict target.canvas', base, theirs);
    await header(page).getByRole('button', { name: T.reviewConflict }).click();
    await dialog(page).getByText(T.conflictInstructions).waitFor();
    assert.equal(await dialog(page).getByRole('textbox', { name: T.gitVersion }).inputValue(), theirs);
    const resolvedArea = dialog(page).getByLabel(T.resolvedVersion);
    assert.deepEqual(JSON.parse(await resolvedArea.inputValue()).nodes.map((n) => n.id), ['mine', 'edited']);
    assert.equal(await dialog(page).getByLabel(T.replaceInvalidGit).count(), 0);
    await page.screenshot({ path: `${shots}/conflict.png` });

    const resolves = [];
    let failNext = true;
    await page.route('**/functions/v1/canvas', async (route) => {
      const request = route.request();
      const body = request.method() === 'POST' ? request.postDataJSON() : null;
      if (body?.action !== 'resolve') return route.continue();
      resolves.push(body);
      if (!failNext) return route.continue();
      failNext = false;
      return route.abort('failed');
    });
    // A failure keeps the dialog; the unchanged text is sent again as the same intent.
    await dialog(page).getByRole('button', { name: T.applyResolution }).click();
    await dialog(page).getByText(T.resolveError).waitFor();
    // Text that is not a canvas is refused in place.
    await resolvedArea.fill('{"nodes": [');
    await dialog(page).getByRole('button', { name: T.applyResolution }).click();
    await dialog(page).getByText(T.resolveError).waitFor();
    assert.equal(resolves.length, 1);
    const merged = { nodes: [card('mine', 'Mine', 0, 0), card('theirs', 'Written in Git', 400, 0), card('edited', 'Edited in the canvas', 0, 400)], edges: [] };
    await resolvedArea.fill(JSON.stringify(merged, null, 2));
    await dialog(page).getByRole('button', { name: T.applyResolution }).click();
    await dialog(page).waitFor({ state: 'detached' });
    assert.equal(resolves.length, 2);
    assert.notEqual(resolves[1].operationId, resolves[0].operationId, 'an edited resolution is a new intent');
    for (const r of resolves) {
      assert.equal(r.conflictRevision, snapshot.conflict.revision);
      assert.equal(r.remoteSha, snapshot.conflict.remoteSha);
      assert.equal('allowInvalidExternal' in r, false);
    }
    const resolved = await waitUntil(async () => {
      const now = await lookup(path);
      return now.gitStatus === 'synced' ? now : null;
    }, 'the resolution synced to Git');
    assert.deepEqual(resolved.canvas, merged);
    await header(page).getByText(T.gitSynced).waitFor();
    await surface(page).locator('[data-card-id="theirs"]').waitFor();
    await page.unroute('**/functions/v1/canvas');
    assert.deepEqual(lines.filter((l) => l.type === 'pageerror'), []);
  } catch (error) {
    await page.screenshot({ path: `${shots}/failed-conflict.png` });
    throw error;
  } finally {
    await context.close();
  }
});

test('a Git file that is not a canvas is replaced only after the checkbox is ticked', async () => {
  const { page, context } = await newPage('demo@vexlor.local');
  try {
    const base = { nodes: [card('kept', 'Kept', 0, 0)], edges: [] };
    const theirs = 'this file was broken in Git {';
    const { path } = await conflictOn(page, 'Broken git target.canvas', base, theirs);
    const requests = recordCanvasRequests(page);
    await header(page).getByRole('button', { name: T.reviewConflict }).click();
    assert.equal(await dialog(page).getByRole('textbox', { name: T.gitVersion }).inputValue(), theirs);
    const apply = dialog(page).getByRole('button', { name: T.applyResolution });
    const checkbox = dialog(page).getByLabel(T.replaceInvalidGit);
    assert.equal(await apply.isDisabled(), true);
    await page.screenshot({ path: `${shots}/conflict-invalid-git.png` });
    await checkbox.check();
    assert.equal(await apply.isDisabled(), false);
    await apply.click();
    await dialog(page).waitFor({ state: 'detached' });
    const sent = requests.filter((b) => b.action === 'resolve');
    assert.equal(sent.length, 1);
    assert.equal(sent[0].allowInvalidExternal, true);
    const resolved = await waitUntil(async () => {
      const now = await lookup(path);
      return now.gitStatus === 'synced' ? now : null;
    }, 'the resolution synced to Git');
    assert.deepEqual(resolved.canvas.nodes.map((n) => n.id), ['kept', 'edited']);
  } catch (error) {
    await page.screenshot({ path: `${shots}/failed-invalid-git.png` });
    throw error;
  } finally {
    await context.close();
  }
});

test("the demo's unverified old canvas is reviewed into a new canvas, and the page opens it", async () => {
  const path = 'docs/Old board.canvas';
  const old = await lookup(path);
  const { page, context, lines } = await newPage('demo@vexlor.local');
  try {
    await openCanvas(page, 'Old board.canvas');
    await header(page).getByRole('button', { name: T.recoveryMenu }).click();
    const recovery = page.locator('[data-slot="canvas-recovery"]');
    await recovery.getByRole('button', { name: T.recoverSaved }).click();
    await recovery.getByText(T.chooseServerRecovery).waitFor();
    await recovery.getByRole('button', { name: new RegExp(`^${old.id} · ${T.recoveryUnverified} · `) }).click();
    await recovery.getByRole('button', { name: T.legacyReview }).click();
    await dialog(page).getByText(T.legacyTitle).waitFor();
    await dialog(page).getByText(T.legacyHelp).waitFor();
    assert.equal(await dialog(page).evaluate((el) => el.style.width), '720px');
    const local = JSON.parse(await dialog(page).getByLabel(T.legacyLocal).inputValue());
    const remote = JSON.parse(await dialog(page).getByLabel(T.legacyRemote).inputValue());
    const result = dialog(page).getByLabel(T.legacyResult);
    assert.deepEqual(JSON.parse(await result.inputValue()), local);
    assert.ok(local.nodes.some((n) => n.id === 'old-sticky'));
    await page.screenshot({ path: `${shots}/legacy-review.png` });

    // Text that is not a canvas stays in the dialog with its message.
    await result.fill('not a canvas');
    await dialog(page).getByRole('button', { name: T.legacyConfirm }).click();
    await dialog(page).getByText(T.legacyInvalid).waitFor();
    assert.equal((await lookup(path)).id, old.id);

    // Keep the old draft's cards and the Git version's.
    const merged = { ...remote, nodes: [...remote.nodes, ...local.nodes.filter((n) => !remote.nodes.some((m) => m.id === n.id))] };
    await result.fill(JSON.stringify(merged, null, 2));
    // The page goes from the old session to the new one without showing the old one as deleted.
    await page.evaluate(() => {
      window.__sawDeleted = false;
      new MutationObserver(() => {
        if (document.querySelector('[data-slot="canvas-editor"][data-state="deleted"]')) window.__sawDeleted = true;
      }).observe(document.body, { subtree: true, childList: true, attributes: true });
    });
    await dialog(page).getByRole('button', { name: T.legacyConfirm }).click();
    const migrated = await waitUntil(async () => {
      const now = await lookup(path);
      return now.id !== old.id ? now : null;
    }, 'the new canvas at the path');
    assert.deepEqual(migrated.canvas.nodes.map((n) => n.id).sort(), merged.nodes.map((n) => n.id).sort());
    // The page opened the path again: the new canvas, live and editable.
    await page.locator('[data-slot="canvas-editor"][data-state="open"]').waitFor();
    await surface(page).locator('[data-card-id="old-sticky"]').waitFor();
    await page.locator('[data-slot="canvas-save-status"]').filter({ hasText: T.saved }).waitFor();
    await waitUntil(async () => (await header(page).getByRole('button', { name: T.historyTitle }).isEnabled()), 'the new snapshot');
    assert.equal(await page.getByRole('alert').filter({ hasText: T.deleted }).count(), 0);
    assert.equal(await page.evaluate(() => window.__sawDeleted), false, 'the old session was shown as deleted on the way');
    assert.equal(await dialog(page).count(), 0);
    // The old session stays recoverable.
    const draft = await canvasCall({ action: 'recover', docId: old.id, repositoryId: repo, path });
    assert.equal(draft?.reason, 'unverified');
    await page.screenshot({ path: `${shots}/legacy-migrated.png` });
    assert.deepEqual(lines.filter((l) => l.type === 'pageerror'), []);
  } catch (error) {
    await page.screenshot({ path: `${shots}/failed-legacy.png` });
    throw error;
  } finally {
    await context.close();
  }
});
