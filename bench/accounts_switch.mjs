// An account switch in headless Chromium against the local cloud: from the
// click on the other account in the account menu (stash, restore, reload) to
// the shell showing that account's rail and project list, against a plain
// reload of the signed-in shell to the same point, measured in the same run.
// Goal: at most 1.5x. The desktop shell's bridge (protected storage) is
// played in this process, as in the browser tests.
import { repoRoot, startCloudPage } from '../e2e/browser/harness.mjs';

const ROUNDS = Number(process.env.BENCH_N || 10);
const PASSWORD = 'vexlor-demo';
const USERS = ['teammate@vexlor.local', 'demo@vexlor.local'];

function fakeShellScript() {
  window.__VEXLOR__ = Object.freeze({
    windowLabel: 'main',
    invoke: (cmd, args) => window.__vexlorTestInvoke(cmd, args ?? {}),
    listen: async () => () => {},
    emit: async () => {},
    channel: () => ({ __channel__: 0 }),
  });
}

const setup = await startCloudPage(`${repoRoot}/test-artifacts/bench-accounts-dist`);
try {
  const secrets = new Map();
  const context = await setup.browser.newContext({ locale: 'en-US', viewport: { width: 1280, height: 800 } });
  await context.exposeFunction('__vexlorTestInvoke', (cmd, args) => {
    if (cmd === 'secret_store_get') return secrets.get(args.key) ?? null;
    if (cmd === 'secret_store_set') return void secrets.set(args.key, args.value);
    if (cmd === 'secret_store_delete') return void secrets.delete(args.key);
    if (cmd === 'plugin:deep-link|get_current') return null;
    throw new Error(`Command ${cmd} not found`);
  });
  await context.addInitScript(fakeShellScript);
  const page = await context.newPage();
  const sidebar = page.locator('[data-slot="sidebar"]');

  /** The shell is up for this account: its e-mail, its rail tiles and its project list. */
  const shown = async (email) => {
    await sidebar.locator('[data-slot="member-email"]').filter({ hasText: email }).waitFor();
    await page.locator('[data-slot="workspace-rail"] [data-workspace-id]').first().waitFor();
    await sidebar.locator('[data-slot="project-list"] [data-project-id]').first().waitFor();
  };

  await page.goto(`${setup.preview.origin}/`);
  await page.locator('#auth-email').fill(USERS[0]);
  await page.locator('#auth-password').fill(PASSWORD);
  await page.locator('form button[type="submit"]').click();
  await shown(USERS[0]);
  await page.goto(`${setup.preview.origin}/`);
  await shown(USERS[0]);
  // The second account, through the add-account page.
  await page.evaluate(() => window.history.pushState(null, '', '/'));
  await page.locator('[data-slot="workspace-rail"] button[aria-haspopup]').click();
  await page.locator('[role="dialog"] button').last().click();
  await page.locator('#add-account-email').fill(USERS[1]);
  await page.locator('#add-account-password').fill(PASSWORD);
  await page.locator('[data-slot="add-account"] button[type="submit"]').click();
  await shown(USERS[1]);

  let live = 1;
  const reloadOnce = async () => {
    const t0 = performance.now();
    const navigated = page.waitForEvent('framenavigated').then(() => performance.now() - t0);
    await page.reload();
    await shown(USERS[live]);
    if (process.env.BENCH_DETAIL) console.log(`  reload: began after ${(await navigated).toFixed(0)} ms, shown after ${(performance.now() - t0).toFixed(0)} ms`);
    return performance.now() - t0;
  };
  const switchOnce = async () => {
    const other = 1 - live;
    await sidebar.locator('[data-slot="member-email"]').locator('xpath=ancestor::button').click();
    const row = page.locator('[data-slot="account-menu"] [role="menuitem"]').filter({ hasText: USERS[other] });
    await row.focus();
    // The keyboard chooses the row: a pointer click would add the driver's own checks to the time.
    const t0 = performance.now();
    const navigated = page.waitForEvent('framenavigated').then(() => performance.now() - t0);
    await page.keyboard.press('Enter');
    await shown(USERS[other]);
    live = other;
    if (process.env.BENCH_DETAIL) console.log(`  switch: reload began after ${(await navigated).toFixed(0)} ms, shown after ${(performance.now() - t0).toFixed(0)} ms`);
    return performance.now() - t0;
  };

  // Warm-up, then alternate so that both see the same state of the machine.
  await reloadOnce();
  await switchOnce();
  const reloads = [];
  const switches = [];
  for (let i = 0; i < ROUNDS; i++) {
    reloads.push(await reloadOnce());
    switches.push(await switchOnce());
  }
  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const ratio = median(switches) / median(reloads);
  console.log(
    `account switch to the shell with lists shown: median ${median(switches).toFixed(0)} ms | ` +
      `plain reload of the signed-in shell: median ${median(reloads).toFixed(0)} ms | ratio ${ratio.toFixed(2)}x (goal <= 1.5x, ${ROUNDS} rounds)`,
  );
  await context.close();
} finally {
  await setup.stop();
}
