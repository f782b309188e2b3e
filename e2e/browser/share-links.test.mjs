// Share links, hotkeys and quick open in the built page against the local
// cloud's demo data, with Debian's Chromium. The desktop shell is played by a
// bridge object injected before the page's scripts: the test hands it the
// deep links the program would receive. Screenshots kept in test-artifacts/.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { expectText, recordConsole, repoRoot, signInAsDemo as signIn, startCloudPage, waitUntil } from './harness.mjs';
import { deliverDeepLinks, installFakeShell } from './fake-shell.mjs';

const en = JSON.parse(readFileSync(`${repoRoot}/web/i18n/web/en.json`, 'utf8'));
const DIST = `${repoRoot}/test-artifacts/share-links-dist`;
const ARTIFACTS = `${repoRoot}/test-artifacts`;
const PENDING_KEY = 'vexlor.desktop.pending-share.v1';
const WEBSITE = '00000000-0000-4000-8000-0000000000c1';
const LABS = '00000000-0000-4000-8000-0000000000b1';
const MISSING_ISSUE = '00000000-0000-4000-8000-00000000fff1';

let setup;

before(async () => {
  setup = await startCloudPage(DIST);
});

after(() => setup?.stop());

/** A main window of the desktop shell; `storedRecord` is put in local storage before the page starts. */
async function openDesktopWindow({ startupLinks = null, storedRecord = null } = {}) {
  const context = await setup.browser.newContext({ locale: 'en-US', viewport: { width: 1280, height: 800 } });
  await installFakeShell(context, { startupLinks });
  if (storedRecord) {
    await context.addInitScript(
      ([key, value]) => {
        if (!sessionStorage.getItem('seeded')) {
          sessionStorage.setItem('seeded', '1');
          localStorage.setItem(key, value);
        }
      },
      [PENDING_KEY, JSON.stringify(storedRecord)],
    );
  }
  const page = await context.newPage();
  const consoleLines = recordConsole(page);
  await page.goto(`${setup.preview.origin}/`);
  return {
    page,
    context,
    consoleLines,
    deliver: (urls) => deliverDeepLinks(page, urls),
    pending: () => page.evaluate((key) => localStorage.getItem(key), PENDING_KEY),
  };
}

const sidebar = (page) => page.locator('[data-slot="sidebar"]');
const pageTitle = (page) => page.locator('[data-slot="page-title"]');
const errorDialog = (page) => page.locator('[data-slot="share-link-error"]');


describe('share links', () => {
  test('a link received while signed out opens after sign-in; a workspace link switches workspace', async () => {
    const { page, context, consoleLines, deliver, pending } = await openDesktopWindow();
    try {
      await page.locator('[data-slot="sign-in-screen"]').waitFor();
      await deliver([`vexlor://open/project/${WEBSITE}?board=1`]);
      const record = JSON.parse(await pending());
      assert.equal(record.accountId, null);
      assert.deepEqual(record.target, { kind: 'project', id: WEBSITE, board: true });

      await signIn(page);
      await expectText(pageTitle(page), en.Shell.navBoard);
      await sidebar(page).locator(`[data-project-id="${WEBSITE}"][data-selected]`).waitFor();
      await waitUntil(async () => (await pending()) === null, 'the pending record to go');

      await deliver([`vexlor://open/workspace/${LABS}`]);
      await expectText(sidebar(page).locator('[data-slot="workspace-name"]'), 'vexlor-labs');
      await expectText(pageTitle(page), en.Shell.navProjectHome);
      assert.equal(await pending(), null);

      // Back on the first workspace: its own board again, and it stays selected; the link's path was
      // never saved as its last path.
      await page.locator('[data-slot="workspace-rail"]').getByRole('button', { name: 'vexlor-demo' }).click();
      await expectText(pageTitle(page), en.Shell.navBoard);
      await page.locator('[data-slot="board-page"]').waitFor();
      await expectText(sidebar(page).locator('[data-slot="workspace-name"]'), 'vexlor-demo');
      const saved = await page.evaluate(() => JSON.parse(localStorage.getItem('vexlor:work-nav') ?? 'null')?.state?.lastPathnameByWorkspace);
      assert.deepEqual(Object.entries(saved ?? {}).filter(([workspace, path]) => workspace !== LABS && path.includes(LABS)), []);
      assert.deepEqual(consoleLines.filter((line) => line.type === 'error' || line.type === 'pageerror'), []);
    } finally {
      await context.close();
    }
  });

  test('invalid links leave nothing; an unknown item shows "unavailable" and closing drops it', async () => {
    const { page, context, deliver, pending } = await openDesktopWindow();
    try {
      await signIn(page);
      await deliver([
        'vexlor://open/issue/ENG-12',
        `vexlor://open/issue/${MISSING_ISSUE}?x=1`,
        `vexlor://open:1/issue/${MISSING_ISSUE}`,
        `https://app.example/l/issue/${MISSING_ISSUE}`,
      ]);
      assert.equal(await pending(), null);
      assert.equal(await errorDialog(page).count(), 0);

      await deliver([`vexlor://open/issue/${MISSING_ISSUE}`]);
      await errorDialog(page).and(page.locator('[data-error="unavailable"]')).waitFor();
      assert.ok((await errorDialog(page).textContent()).includes(en.ShareLink.unavailable));
      assert.equal(await errorDialog(page).getByRole('button', { name: en.ShareLink.retry }).count(), 0);
      await page.screenshot({ path: `${ARTIFACTS}/browser-share-links-unavailable.png` });
      assert.notEqual(await pending(), null);
      await errorDialog(page).getByRole('button', { name: en.common.close }).click();
      await errorDialog(page).waitFor({ state: 'detached' });
      assert.equal(await pending(), null);
    } finally {
      await context.close();
    }
  });

  test('an expired record is removed at start', async () => {
    const cloudOrigin = new URL(setup.cloud.url).origin;
    const at = Date.now() - 86_400_001;
    const storedRecord = {
      version: 1,
      env: [setup.preview.origin, cloudOrigin],
      id: `${at}-1`,
      at,
      accountId: null,
      target: { kind: 'project', id: WEBSITE, board: true },
    };
    const { page, context, pending } = await openDesktopWindow({ storedRecord });
    try {
      await page.locator('[data-slot="sign-in-screen"]').waitFor();
      await waitUntil(async () => (await pending()) === null, 'the expired record to go');
    } finally {
      await context.close();
    }
    // The same record, still fresh, survives the start and opens after sign-in.
    const fresh = { ...storedRecord, at: Date.now() - 1000, id: `${Date.now() - 1000}-1` };
    const second = await openDesktopWindow({ storedRecord: fresh });
    try {
      await second.page.locator('[data-slot="sign-in-screen"]').waitFor();
      assert.notEqual(await second.pending(), null);
      await signIn(second.page);
      await expectText(pageTitle(second.page), en.Shell.navBoard);
    } finally {
      await second.context.close();
    }
  });
});

describe('hotkeys and quick open', () => {
  test('mod+k chooses a page and a workspace, recents kept; mod+[ and mod+] move through the history', async () => {
    const { page, context, consoleLines } = await openDesktopWindow();
    try {
      await signIn(page);
      await expectText(pageTitle(page), en.Shell.crumbMyWork);
      const dialog = page.locator('[data-slot="quick-open"]');

      await page.keyboard.press('Control+k');
      await dialog.waitFor();
      await page.keyboard.type('saved');
      await dialog.locator('[role="option"][aria-selected="true"]').filter({ hasText: en.QuickOpen.navSavedViews }).waitFor();
      await page.screenshot({ path: `${ARTIFACTS}/browser-quick-open.png` });
      await page.keyboard.press('Enter');
      await dialog.waitFor({ state: 'detached' });
      await expectText(pageTitle(page), en.Shell.crumbSavedViews);

      await page.keyboard.press('Control+[');
      await expectText(pageTitle(page), en.Shell.crumbMyWork);
      await page.keyboard.press('Control+]');
      await expectText(pageTitle(page), en.Shell.crumbSavedViews);

      // The recent choice comes first on an empty query; a workspace is chosen by its name.
      await page.keyboard.press('Control+k');
      await dialog.waitFor();
      assert.equal((await dialog.locator('[role="option"]').first().getAttribute('data-id')), 'nav:saved-views');
      await page.keyboard.type('labs');
      await dialog.locator('[role="option"][aria-selected="true"][data-id^="workspace:"]').waitFor();
      await page.keyboard.press('Enter');
      await expectText(sidebar(page).locator('[data-slot="workspace-name"]'), 'vexlor-labs');

      const recents = await page.evaluate(() => JSON.parse(localStorage.getItem('vexlor:quick-open-recents') ?? 'null'));
      assert.deepEqual(recents?.state?.recentIds, [`workspace:${LABS}`, 'nav:saved-views']);
      assert.deepEqual(consoleLines.filter((line) => line.type === 'error' || line.type === 'pageerror'), []);
    } finally {
      await context.close();
    }
  });
});
