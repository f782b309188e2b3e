// The canvas editor in a real build, in Debian's Chromium against the local
// cloud's demo data, used as a new member would: the demo board opens from
// the documents tree and every change is read back through the canvas
// service. Screenshots go to test-artifacts/canvas/.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import { repoRoot } from './harness.mjs';
import { T, canvasCall, en, lookup, newPage, openCanvas, repo, setup, surface, tree, useCanvasSuite, waitUntil } from './canvas-support.mjs';

const shots = `${repoRoot}/test-artifacts/canvas`;
useCanvasSuite('canvas', shots);
const DEMO_BOARD = 'docs/Demo board.canvas';

const cards = (page) => surface(page).locator('[data-card-id]');

/** The part of a card that drags it: the header bar, or the whole card of the forms without one. */
const dragHandle = (page, id) => surface(page).locator(`[data-card-id="${id}"].canvas-node-drag, [data-card-id="${id}"] .canvas-node-drag`).first();

async function cardCentre(page, id) {
  const box = await surface(page).locator(`[data-card-id="${id}"]`).boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2, box };
}

const rail = (page) => page.getByRole('toolbar', { name: T.toolRail });

test('the demo board: add every form, draw and erase, select, connect, edit, undo, copy between canvases, delete, zoom', async () => {
  const { page, context, lines } = await newPage('demo@vexlor.local');
  try {
    await openCanvas(page, 'Demo board.canvas');
    const start = await lookup(DEMO_BOARD);
    const startIds = new Set(start.canvas.nodes.map((n) => n.id));
    assert.equal(await cards(page).count(), start.canvas.nodes.length);
    // The board opens with its cards clear of the tool rail and the search bar.
    const palettes = [await rail(page).boundingBox(), await page.getByRole('textbox', { name: T.search }).locator('..').boundingBox()];
    const overlaps = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
    for (const box of await cards(page).evaluateAll((els) => els.map((el) => el.getBoundingClientRect().toJSON()))) {
      for (const palette of palettes) assert.equal(overlaps(box, palette), false, `a card at ${JSON.stringify(box)} under a palette at ${JSON.stringify(palette)}`);
    }

    // Every card form from the rail; each lands in the service.
    const forms = [
      [T.addText, 'note'],
      [T.addSticky, 'sticky'],
      [T.addShape, 'shape'],
      [T.addFile, 'file'],
      [T.addLink, 'link'],
      [T.addGroup, 'group'],
    ];
    // Move to an empty region of the board (the wheel pans), zoomed out a little.
    const area = await surface(page).boundingBox();
    const shown = { bottom: Math.min(area.y + area.height, page.viewportSize().height) };
    const zoomBar = page.getByRole('toolbar', { name: T.zoomBar });
    await zoomBar.getByRole('button', { name: T.zoomOut }).click();
    await zoomBar.getByRole('button', { name: T.zoomOut }).click();
    await page.mouse.move(area.x + 300, shown.bottom - 40);
    await page.mouse.wheel(0, 2500);
    const centre = { x: area.x + area.width / 2, y: area.y + area.height / 2 };
    const spots = [[-170, -170], [30, -170], [230, -170], [-170, 60], [30, 60], [230, 60]];
    for (const [i, [label]] of forms.entries()) {
      const ids = () => cards(page).evaluateAll((els) => els.map((el) => el.dataset.cardId));
      const known = new Set(await ids());
      await rail(page).getByRole('button', { name: label, exact: true }).click();
      const fresh = await waitUntil(async () => (await ids()).find((id) => !known.has(id)), `the ${label} card`);
      // Each new card lands in the middle of the view; drag it by its handle to a spot of its own.
      const handle = await dragHandle(page, fresh).boundingBox();
      const from = { x: handle.x + Math.min(20, handle.width / 2), y: handle.y + Math.min(10, handle.height / 2) };
      await page.mouse.move(from.x, from.y);
      await page.mouse.down();
      await page.mouse.move(from.x + spots[i][0], from.y + spots[i][1], { steps: 6 });
      await page.mouse.up();
    }
    const added = await waitUntil(async () => {
      const now = await lookup(DEMO_BOARD);
      const fresh = now.canvas.nodes.filter((n) => !startIds.has(n.id));
      return fresh.length === 6 && new Set(fresh.map((n) => `${n.x + n.width / 2},${n.y + n.height / 2}`)).size === 6 ? fresh : null;
    }, 'six new cards in the service, each moved to its spot');
    // The drags placed the cards apart (the graph view may pan while a card nears the edge, so no exact offsets).
    const noteCard = added[0];
    const centreOf = (n) => ({ x: n.x + n.width / 2, y: n.y + n.height / 2 });
    assert.ok(centreOf(noteCard).x < centreOf(added[2]).x && centreOf(noteCard).y < centreOf(added[3]).y, JSON.stringify(added));
    assert.ok(Number.isInteger(noteCard.x) && Number.isInteger(noteCard.y));
    const formOf = (n) => (n.type === 'text' ? n.kind ?? 'note' : n.type);
    assert.deepEqual(added.map(formOf), forms.map(([, f]) => f));
    const byForm = Object.fromEntries(added.map((n) => [formOf(n), n]));

    // Draw a stroke with the pen on an empty part of the board, then erase it.
    await rail(page).getByRole('button', { name: T.penTool, exact: true }).click();
    const overlay = page.getByRole('application', { name: T.penToolOn });
    await overlay.waitFor();
    // The board may reach below the window: draw inside what is shown.
    const y0 = shown.bottom - 150;
    await page.mouse.move(area.x + area.width - 400, y0);
    await page.mouse.down();
    for (let i = 1; i <= 10; i += 1) await page.mouse.move(area.x + area.width - 400 + i * 15, y0 + i * 3);
    await page.mouse.up();
    const mine = (n) => n.kind === 'draw' && !startIds.has(n.id);
    const drawing = await waitUntil(async () => (await lookup(DEMO_BOARD)).canvas.nodes.find(mine), 'a drawing in the service');
    assert.ok(drawing.points.length >= 6);
    await page.screenshot({ path: `${shots}/every-form.png` });
    await rail(page).getByRole('button', { name: T.eraserTool, exact: true }).click();
    await page.getByRole('application', { name: T.eraserToolOn }).waitFor();
    await page.mouse.move(area.x + area.width - 400 + 75, y0 + 15);
    await page.mouse.down();
    await page.mouse.move(area.x + area.width - 400 + 80, y0 + 16);
    await page.mouse.up();
    await waitUntil(async () => !(await lookup(DEMO_BOARD)).canvas.nodes.some(mine), 'the drawing erased');

    // Undo brings the drawing back (under a new id), redo erases it again.
    const history = page.getByRole('toolbar', { name: T.historyBar });
    await history.getByRole('button', { name: T.undo }).click();
    const back = await waitUntil(async () => (await lookup(DEMO_BOARD)).canvas.nodes.find(mine), 'the drawing restored');
    assert.notEqual(back.id, drawing.id);
    await history.getByRole('button', { name: T.redo }).click();
    await waitUntil(async () => !(await lookup(DEMO_BOARD)).canvas.nodes.some(mine), 'the drawing erased again');

    // Select an area around the note and the sticky: multi mode, back to the select tool.
    await rail(page).getByRole('button', { name: T.areaTool, exact: true }).click();
    const note = await cardCentre(page, byForm.note.id);
    const sticky = await cardCentre(page, byForm.sticky.id);
    await page.mouse.move(Math.min(note.box.x, sticky.box.x) - 5, Math.min(note.box.y, sticky.box.y) - 5);
    await page.mouse.down();
    await page.mouse.move(sticky.x, sticky.y, { steps: 4 });
    await page.mouse.up();
    await waitUntil(async () => (await rail(page).getByRole('button', { name: T.selectTool, exact: true }).getAttribute('aria-pressed')) === 'true', 'the select tool');
    assert.equal(await rail(page).getByRole('button', { name: T.multiSelect }).getAttribute('aria-pressed'), 'true');
    await rail(page).getByRole('button', { name: T.multiSelect }).click();

    // Connect the file card to the link card by "Connect".
    await dragHandle(page, byForm.file.id).click();
    await page.getByRole('toolbar', { name: T.selectionToolbar }).getByRole('button', { name: T.connect }).click();
    await page.getByText(T.chooseTarget).waitFor();
    await dragHandle(page, byForm.link.id).click();
    await waitUntil(
      async () => (await lookup(DEMO_BOARD)).canvas.edges.find((e) => e.fromNode === byForm.file.id && e.toNode === byForm.link.id && !e.fromSide),
      'a connection by "Connect"',
    );

    // Connect the sticky to the shape by dragging from the sticky's right handle to the shape's left one.
    const handleOf = (id, side) => surface(page).locator(`.react-flow__handle[data-nodeid="${id}"][data-handleid="${side}"]`);
    await surface(page).locator(`[data-card-id="${byForm.sticky.id}"]`).hover();
    const grip = await handleOf(byForm.sticky.id, 'right').boundingBox();
    const shapeAt = await handleOf(byForm.shape.id, 'left').boundingBox();
    await page.mouse.move(grip.x + grip.width / 2, grip.y + grip.height / 2);
    await page.mouse.down();
    await page.mouse.move(shapeAt.x + shapeAt.width / 2, shapeAt.y + shapeAt.height / 2, { steps: 8 });
    await page.mouse.up();
    const dragged = await waitUntil(
      async () => (await lookup(DEMO_BOARD)).canvas.edges.find((e) => e.fromNode === byForm.sticky.id && e.toNode === byForm.shape.id),
      'a connection drawn from a handle',
    );
    assert.deepEqual([dragged.fromSide, dragged.toSide], ['right', 'left']);

    // A click on the empty board clears the selection (and its toolbar).
    await page.mouse.click(area.x + area.width - 100, shown.bottom - 150);
    await page.locator('[data-slot="canvas-card-toolbar"]').waitFor({ state: 'detached' });

    // Edit the note's text.
    await dragHandle(page, byForm.note.id).click();
    await surface(page).locator(`[data-card-id="${byForm.note.id}"]`).dblclick({ position: { x: 60, y: 60 } });
    const editor = surface(page).locator(`[data-card-id="${byForm.note.id}"] .cm-content`);
    await editor.waitFor();
    await page.keyboard.type('Hello canvas');
    await page.keyboard.press('Escape');
    await waitUntil(async () => (await lookup(DEMO_BOARD)).canvas.nodes.find((n) => n.id === byForm.note.id)?.text === 'Hello canvas', 'the note text');

    // Copy the sticky note, paste it into a second canvas.
    const otherPath = 'docs/Old board.canvas';
    const otherBefore = new Set((await lookup(otherPath)).canvas.nodes.map((n) => n.id));
    await surface(page).locator(`[data-card-id="${byForm.sticky.id}"]`).click({ position: { x: 20, y: 20 } });
    await page.getByRole('toolbar', { name: T.selectionToolbar }).getByRole('button', { name: T.copySelection }).click();
    const second = await context.newPage();
    await second.goto(`${setup.preview.origin}/`);
    await second.locator('[data-slot="app-shell"]').waitFor();
    await openCanvas(second, otherPath.slice('docs/'.length));
    await second.getByRole('button', { name: T.pasteSelection, exact: true }).click();
    const pasted = await waitUntil(async () => (await lookup(otherPath)).canvas.nodes.find((n) => !otherBefore.has(n.id)), 'the pasted card');
    assert.equal(pasted.kind, 'sticky');
    assert.equal(pasted.x, byForm.sticky.x + 40);
    assert.notEqual(pasted.id, byForm.sticky.id);
    await second.close();

    // Delete the link card (and its connection).
    await dragHandle(page, byForm.link.id).click();
    await page.getByRole('toolbar', { name: T.selectionToolbar }).getByRole('button', { name: T.deleteSelected }).click();
    await waitUntil(async () => !(await lookup(DEMO_BOARD)).canvas.nodes.some((n) => n.id === byForm.link.id), 'the link card deleted');

    // Zoom in, then fit the whole board (the cards added above lie far from the demo's, so fit zooms far out).
    const readout = page.locator('[data-slot="canvas-zoom"]');
    const before = await readout.innerText();
    await zoomBar.getByRole('button', { name: T.zoomIn }).click();
    assert.equal(await readout.innerText(), `${Math.round(Number.parseInt(before, 10) * 1.2)}%`);
    await zoomBar.getByRole('button', { name: T.fit }).click();
    await page.screenshot({ path: `${shots}/fitted.png` });
    assert.deepEqual(lines.filter((l) => l.type === 'pageerror'), []);
  } catch (error) {
    await page.screenshot({ path: `${shots}/failed-board.png` });
    throw error;
  } finally {
    await context.close();
  }
});

test('two people typing into one card at once converge in both windows and in the service', async () => {
  const demo = await newPage('demo@vexlor.local');
  const mate = await newPage('teammate@vexlor.local');
  try {
    await openCanvas(demo.page, 'Demo board.canvas');
    await openCanvas(mate.page, 'Demo board.canvas');
    const editorOf = (page) => surface(page).locator('[data-card-id="note-welcome"] .cm-content');
    for (const { page } of [demo, mate]) {
      await surface(page).locator('[data-card-id="note-welcome"]').dblclick({ position: { x: 80, y: 90 } });
      await editorOf(page).waitFor();
    }
    await Promise.all([demo.page.keyboard.type(' alpha-from-demo', { delay: 15 }), mate.page.keyboard.type(' beta-from-mate', { delay: 15 })]);
    const both = (text) => text.includes(' alpha-from-demo') && text.includes(' beta-from-mate');
    for (const { page } of [demo, mate]) {
      await waitUntil(async () => both(await editorOf(page).innerText()), 'both texts in each window');
    }
    const stored = await waitUntil(async () => {
      const text = (await lookup(DEMO_BOARD)).canvas.nodes.find((n) => n.id === 'note-welcome').text;
      return both(text) ? text : null;
    }, 'both texts in the service');
    assert.equal((await editorOf(demo.page).innerText()).replace(/\n+/g, '\n'), (await editorOf(mate.page).innerText()).replace(/\n+/g, '\n'));
    assert.ok(stored.startsWith('# Demo board'));
  } catch (error) {
    await demo.page.screenshot({ path: `${shots}/failed-typing-demo.png` });
    await mate.page.screenshot({ path: `${shots}/failed-typing-mate.png` });
    throw error;
  } finally {
    await demo.context.close();
    await mate.context.close();
  }
});

test('a canvas deleted by someone else shows the deleted state and still exports the draft', async () => {
  const { page, context } = await newPage('demo@vexlor.local');
  try {
    await openCanvas(page, 'Old board.canvas');
    const snapshot = await lookup('docs/Old board.canvas');
    await canvasCall({ action: 'delete', docId: snapshot.id, generation: snapshot.generation, operationId: crypto.randomUUID() });
    await page.getByRole('alert').filter({ hasText: T.deleted }).waitFor();
    await page.locator('[data-slot="canvas-recovery"]').getByRole('button', { name: T.recoverDevice }).waitFor();
    const [download] = await Promise.all([page.waitForEvent('download'), page.getByRole('button', { name: T.exportRecovery }).click()]);
    assert.equal(download.suggestedFilename(), 'Old board.canvas');
    const exported = JSON.parse(readFileSync(await download.path(), 'utf8'));
    assert.deepEqual(exported.nodes.map((n) => n.id).sort(), snapshot.canvas.nodes.map((n) => n.id).sort());
    await page.screenshot({ path: `${shots}/deleted.png` });
  } finally {
    await context.close();
  }
});

test('an edit made offline survives closing the window and is delivered when it opens again', async () => {
  const { page, context } = await newPage('demo@vexlor.local');
  try {
    await openCanvas(page, 'Demo board.canvas');
    const before = new Set((await lookup(DEMO_BOARD)).canvas.nodes.map((n) => n.id));
    await context.setOffline(true);
    await rail(page).getByRole('button', { name: T.addSticky, exact: true }).click();
    await page.locator('[data-slot="canvas-save-status"]').filter({ hasText: T.saveError }).waitFor();
    assert.equal((await lookup(DEMO_BOARD)).canvas.nodes.filter((n) => !before.has(n.id)).length, 0);
    await page.close();
    await context.setOffline(false);
    const again = await context.newPage();
    await again.goto(`${setup.preview.origin}/`);
    await again.locator('[data-slot="app-shell"]').waitFor();
    await again.locator('[data-slot="sidebar"]').getByText(en.Shell.navDocs, { exact: true }).first().click();
    await tree(again).getByRole('button', { name: 'Demo board.canvas', exact: true }).click();
    await surface(again).waitFor();
    const delivered = await waitUntil(
      async () => (await lookup(DEMO_BOARD)).canvas.nodes.find((n) => !before.has(n.id) && n.kind === 'sticky'),
      'the offline sticky note in the service',
      60_000,
    );
    await surface(again).locator(`[data-card-id="${delivered.id}"]`).waitFor();
  } finally {
    await context.close();
  }
});

test('a board you can click: status changes never move it, connections lie above the cards, a drawing takes only its stroke and has handles, Fit on an empty board', async () => {
  const path = 'docs/Clickable board.canvas';
  // Two cards in a group that was drawn after them (so it stacks above them), joined by a
  // connection across the group's panel; a card circled by a drawing made after it.
  const loop = [0, 0, 440, 0, 440, 240, 0, 240, 0, 4];
  await canvasCall({
    action: 'create',
    repositoryId: repo,
    path,
    docId: crypto.randomUUID(),
    operationId: crypto.randomUUID(),
    canvas: {
      nodes: [
        { id: 'left', type: 'text', text: 'Left', x: 40, y: 90, width: 160, height: 80 },
        { id: 'right', type: 'text', text: 'Right', x: 340, y: 90, width: 160, height: 80 },
        { id: 'team', type: 'group', label: 'Team', x: 0, y: 0, width: 540, height: 260 },
        { id: 'circled', type: 'text', text: 'Circled', x: 160, y: 420, width: 160, height: 80 },
        { id: 'loop', type: 'text', kind: 'draw', text: '', points: loop, strokeWidth: 4, x: 20, y: 340, width: 440, height: 240 },
      ],
      edges: [{ id: 'across', fromNode: 'left', toNode: 'right', fromSide: 'right', toSide: 'left' }],
    },
  });
  await canvasCall({ action: 'create', repositoryId: repo, path: 'docs/Empty board.canvas', docId: crypto.randomUUID(), operationId: crypto.randomUUID(), canvas: { nodes: [], edges: [] } });
  const { page, context, lines } = await newPage('demo@vexlor.local');
  try {
    await openCanvas(page, 'Clickable board.canvas');
    await surface(page).locator('[data-card-id="loop"]').waitFor();
    // Watch where the board stands on every frame from now on.
    await page.evaluate(() => {
      const board = document.querySelector('[data-slot="canvas-editor"] [role="region"]');
      window.__boardTops = new Set();
      const watch = () => {
        window.__boardTops.add(Math.round(board.getBoundingClientRect().top));
        window.__boardWatch = requestAnimationFrame(watch);
      };
      watch();
    });

    // The connection across the group's panel takes a press in its middle.
    const band = await surface(page).locator('[data-edge-id="across"] .canvas-edge-band').boundingBox();
    await page.mouse.click(band.x + band.width / 2, band.y + band.height / 2);
    await page.locator('[data-slot="canvas-edge-toolbar"]').waitFor();

    // The circled card is pressed and dragged by its header through the drawing's box.
    const circled = await dragHandle(page, 'circled').boundingBox();
    const from = { x: circled.x + circled.width / 2, y: circled.y + circled.height / 2 };
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(from.x + 40, from.y + 20, { steps: 6 });
    await page.mouse.up();
    await waitUntil(async () => {
      const card = (await lookup(path)).canvas.nodes.find((n) => n.id === 'circled');
      return card.x !== 160 && card.y !== 420;
    }, 'the circled card moved in the service');
    // A click on the empty board inside the drawing's box reaches the board: the selection goes.
    await page.locator('[data-slot="canvas-card-toolbar"]').waitFor();
    const drawing = await surface(page).locator('[data-card-id="loop"]').boundingBox();
    await page.mouse.click(drawing.x + 60, drawing.y + drawing.height - 40);
    await page.locator('[data-slot="canvas-card-toolbar"]').waitFor({ state: 'detached' });
    // The drawing has its four handles, like every card.
    assert.equal(await surface(page).locator('.react-flow__handle[data-nodeid="loop"]').count(), 4);

    // The edit above went through "saving" and the Git status; the board never moved.
    await page.locator('[data-slot="canvas-save-status"]').filter({ hasText: T.saved }).waitFor();
    await page.locator('[data-slot="canvas-git-status"]').waitFor();
    const tops = await page.evaluate(() => {
      cancelAnimationFrame(window.__boardWatch);
      return [...window.__boardTops];
    });
    assert.equal(tops.length, 1, `the board stood at ${tops.join(', ')}`);
    await page.screenshot({ path: `${shots}/clickable.png` });

    // Fit on an empty board brings the view home.
    await tree(page).getByRole('button', { name: 'Empty board.canvas', exact: true }).click();
    await page.locator('[data-slot="canvas-save-status"]').filter({ hasText: T.saved }).waitFor();
    const viewport = surface(page).locator('.react-flow__viewport');
    const area = await surface(page).boundingBox();
    await page.mouse.move(area.x + area.width / 2, area.y + area.height / 2);
    await page.mouse.wheel(300, 400);
    await waitUntil(async () => (await viewport.getAttribute('style')).includes('translate(') && !(await viewport.getAttribute('style')).includes('translate(0px, 0px)'), 'the view panned');
    await page.getByRole('toolbar', { name: T.zoomBar }).getByRole('button', { name: T.fit }).click();
    await waitUntil(async () => (await viewport.getAttribute('style')).includes('translate(0px, 0px) scale(1)'), 'the view at the origin');
    assert.deepEqual(lines.filter((l) => l.type === 'pageerror'), []);
  } finally {
    await context.close();
  }
});
