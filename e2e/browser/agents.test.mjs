// The agent drawer against the demo data, as a new user would try it.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { recordConsole, repoRoot, startCloudPage } from './harness.mjs';

const catalogs = {
  en: JSON.parse(readFileSync(`${repoRoot}/web/i18n/web/en.json`, 'utf8')),
  ja: JSON.parse(readFileSync(`${repoRoot}/web/i18n/web/ja.json`, 'utf8')),
};
const ARTIFACTS = `${repoRoot}/test-artifacts`;
const QUESTION = 'Should I go on with this, or change the plan first?';

let setup;
before(async () => {
  setup = await startCloudPage(`${repoRoot}/test-artifacts/agents-dist`);
});
after(() => setup?.stop());

async function newPage(locale) {
  const context = await setup.browser.newContext({ locale: locale === 'ja' ? 'ja-JP' : 'en-US', viewport: { width: 1280, height: 860 } });
  await context.addInitScript((value) => localStorage.setItem('vexlor-desktop.locale', value), locale);
  const page = await context.newPage();
  const lines = recordConsole(page);
  // What reaches the page over realtime sockets, to tell channel deliveries from sync answers.
  const frames = [];
  page.on('websocket', (socket) => socket.on('framereceived', ({ payload }) => frames.push(String(payload))));
  const syncs = [];
  page.on('request', (request) => {
    if (request.url().endsWith('/functions/v1/agent') && request.method() === 'POST' && request.postData()?.includes('"sync"')) syncs.push(request.postData());
  });
  return { context, page, lines, frames, syncs };
}

async function signIn(page, T) {
  await page.goto(`${setup.preview.origin}/`);
  await page.getByLabel(T.Auth.emailLabel).fill('demo@vexlor.local');
  await page.getByLabel(T.Auth.passwordLabel, { exact: true }).fill('vexlor-demo');
  await page.locator('form').getByRole('button', { name: T.Auth.signIn }).click();
  await page.locator('[data-slot="app-shell"]').waitFor();
}

const drawer = (page) => page.locator('[data-slot="agent-drawer"]');
const composer = (page, T) => drawer(page).getByRole('textbox', { name: T.Agent.title });
const reply = (text) => `Local stand-in agent: you asked "${text}".`;

describe('agent drawer', () => {
  test('talks to the managed agent over its private channel (English)', async () => {
    const T = catalogs.en;
    const { context, page, lines, frames, syncs } = await newPage('en');
    try {
      await signIn(page, T);
      assert.equal(await drawer(page).getAttribute('data-state'), 'closed');
      await page.keyboard.press('Control+i');
      await drawer(page).and(page.locator('[data-state="open"]')).waitFor();
      await drawer(page).getByText(T.Agent.emptyTitle).waitFor();

      // A suggestion fills the composer.
      await drawer(page).getByRole('button', { name: T.Agent.suggestTriage }).click();
      assert.equal(await composer(page, T).inputValue(), T.Agent.suggestTriage);

      const instruction = 'Summarise the sprint for me';
      await composer(page, T).fill(instruction);
      await composer(page, T).press('Enter');
      await drawer(page).getByText(reply(instruction)).waitFor();
      await drawer(page).locator('[data-slot="agent-action-summary"]').filter({ hasText: `${T.Agent.toolListWorkItems} ×1` }).waitFor();
      await drawer(page).getByText(QUESTION).waitFor();
      // Delivered by the channel: the reply came in a broadcast frame; the only syncs were the first one
      // and the catch-up once the channel had joined, never the watchdog's.
      assert.ok(frames.some((frame) => frame.includes('agent-event') && frame.includes('Local stand-in agent:')), 'the reply arrived as a broadcast');
      assert.ok(syncs.length <= 2, `${syncs.length} syncs`);
      for (const body of syncs) assert.match(body, /"ensureRelay":false/);
      await page.screenshot({ path: `${ARTIFACTS}/agent-drawer-en.png` });

      // A reply continues the session.
      await composer(page, T).fill('Go on with the first two');
      await composer(page, T).press('Enter');
      await drawer(page).getByText(reply('Go on with the first two')).waitFor();
      await page.waitForFunction((q) => document.querySelectorAll('[data-slot="agent-elicitation"]').length === 2 && document.body.textContent.includes(q), QUESTION);

      // Stop interrupts the live session.
      await drawer(page).getByRole('button', { name: T.Agent.stop }).click();
      await drawer(page).getByText('Interrupted.').waitFor();
      await drawer(page).locator('[data-slot="agent-phase"]').filter({ hasText: T.Agent.phaseDone }).waitFor();
      assert.equal(await drawer(page).getByRole('button', { name: T.Agent.stop }).count(), 0);

      // Escape in the composer closes the drawer; the conversation stays for the next opening.
      await composer(page, T).focus();
      await page.keyboard.press('Escape');
      await page.locator('[data-slot="agent-drawer"][data-state="closed"]').waitFor();
      await page.locator('[data-slot="page-header"]').getByRole('button', { name: T.Agent.title }).click();
      await page.locator('[data-slot="agent-drawer"][data-state="open"]').getByText('Interrupted.').waitFor();

      assert.deepEqual(lines.filter((line) => line.type === 'pageerror'), []);
    } finally {
      await context.close();
    }
  });

  test('shows the drawer in Japanese', async () => {
    const T = catalogs.ja;
    const { context, page, lines } = await newPage('ja');
    try {
      await signIn(page, T);
      await page.locator('[data-slot="page-header"]').getByRole('button', { name: T.Agent.title }).click();
      await drawer(page).getByText(T.Agent.emptyTitle).waitFor();
      await drawer(page).getByText(T.Agent.toggleHint).waitFor();
      await composer(page, T).fill('スプリントを要約して');
      await composer(page, T).press('Enter');
      await drawer(page).getByText(reply('スプリントを要約して')).waitFor();
      await drawer(page).locator('[data-slot="agent-action-summary"]').filter({ hasText: `${T.Agent.toolListWorkItems} ×1` }).waitFor();
      await drawer(page).getByText(QUESTION).waitFor();
      assert.equal(await composer(page, T).getAttribute('placeholder'), T.Agent.placeholderLive);
      await page.screenshot({ path: `${ARTIFACTS}/agent-drawer-ja.png` });
      assert.deepEqual(lines.filter((line) => line.type === 'pageerror'), []);
    } finally {
      await context.close();
    }
  });
});
