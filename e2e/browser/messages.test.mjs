// The messages pages in the built page against the local cloud's demo data, in Debian's Chromium,
// tried as a new user would with two people side by side: the demo user and the teammate.
// Channels, drafts, live messages, mentions and the inbox, the "New" divider and jump-to-latest,
// threads, editing, pins, reactions, search, links, keyboard moves, the unreads and threads pages,
// links into another workspace and to hidden channels, the narrow layout and the Japanese texts.
// Screenshots are kept in test-artifacts/.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { createClient } from '@supabase/supabase-js';
import WebSocket from 'ws';
import { expectText, recordConsole, repoRoot, startCloudPage, WAIT_FLOOR_MS } from './harness.mjs';
import { deliverDeepLinks, installFakeShell } from './fake-shell.mjs';

const en = JSON.parse(readFileSync(`${repoRoot}/web/i18n/web/en.json`, 'utf8'));
const ja = JSON.parse(readFileSync(`${repoRoot}/web/i18n/web/ja.json`, 'utf8'));
const DIST = `${repoRoot}/test-artifacts/messages-dist`;
const ARTIFACTS = `${repoRoot}/test-artifacts`;
const PUBLISHABLE_KEY = 'sb_publishable_LocalVexlorCloudDevKey_local001';
const M = en.Messages;
const CH = { general: '00000000-0000-4000-8000-0000000000d0', random: '00000000-0000-4000-8000-0000000000d1', leads: '00000000-0000-4000-8000-0000000000d2', dm: '00000000-0000-4000-8000-0000000000d3' };
const LABS_PROJECT = '00000000-0000-4000-8000-0000000000c2';
const UNREAD_MENTION = '00000000-0000-4000-8000-0000000e0030';

let setup;
const clients = [];

before(async () => {
  setup = await startCloudPage(DIST);
});
after(async () => {
  for (const client of clients) await client.removeAllChannels();
  await setup?.stop();
});

async function cloudClient(email) {
  const client = createClient(setup.cloud.url, PUBLISHABLE_KEY, {
    auth: { persistSession: false, autoRefreshToken: false },
    realtime: { transport: WebSocket },
  });
  const { error } = await client.auth.signInWithPassword({ email, password: 'vexlor-demo' });
  if (error) throw error;
  clients.push(client);
  return client;
}

async function openAs(email, { locale = 'en-US', viewport = { width: 1280, height: 860 }, shell = false, permissions = [] } = {}) {
  const context = await setup.browser.newContext({ locale, viewport });
  if (permissions.length) await context.grantPermissions(permissions, { origin: setup.preview.origin });
  if (shell) await installFakeShell(context);
  const page = await context.newPage();
  const consoleLines = recordConsole(page);
  await page.goto(`${setup.preview.origin}/`);
  await page.locator('[data-slot="sign-in-screen"]').waitFor();
  const auth = locale.startsWith('ja') ? ja.Auth : en.Auth;
  await page.getByLabel(auth.emailLabel).fill(email);
  await page.getByLabel(auth.passwordLabel, { exact: true }).fill('vexlor-demo');
  await page.locator('form').getByRole('button', { name: auth.signIn }).click();
  await page.locator('[data-slot="app-shell"]').waitFor();
  return { context, page, consoleLines };
}

async function until(check, what, timeoutMs = WAIT_FLOOR_MS) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) assert.fail(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

const view = (page) => page.locator('[data-slot="channel-view"]');
const composer = (page) => view(page).locator('[data-slot="message-composer"] textarea');
const row = (page, text) => view(page).locator('[data-slot="message-list"] [data-slot="message-item"]', { hasText: text });
const channelRow = (page, id) => page.locator(`[data-slot="chat-sidebar"] [data-channel-id="${id}"]`);
const openMessages = async (page) => {
  await page.locator('[data-slot="sidebar"]').getByRole('link', { name: en.Shell.navMessages }).first().click();
  await view(page).waitFor();
};
const shownChannel = (page) => view(page).getAttribute('data-channel-id');

describe('messages', () => {
  test('channels, drafts, live messages, mentions and the inbox between two people', async () => {
    const demo = await openAs('demo@vexlor.local');
    const mate = await openAs('teammate@vexlor.local');
    try {
      const { page } = demo;
      await openMessages(page);
      assert.equal(await shownChannel(page), CH.general);
      await page.locator('[data-slot="chat-sidebar"]').getByText(M.messagesTitle, { exact: true }).waitFor();
      // The unread mention of the demo data stands after the "New" divider.
      const divider = view(page).locator('[data-slot="unread-divider"]');
      await divider.waitFor();
      const afterDivider = divider.locator('xpath=following-sibling::*[1]');
      assert.equal(await afterDivider.getAttribute('data-message-id'), UNREAD_MENTION);
      await page.screenshot({ path: `${ARTIFACTS}/browser-messages-channel.png` });

      // A draft survives switching channels and is gone once sent.
      const draft = `Draft ${Date.now()}`;
      await composer(page).fill(draft);
      await channelRow(page, CH.random).click();
      await until(async () => (await shownChannel(page)) === CH.random, 'the random channel');
      await channelRow(page, CH.general).getByRole('img', { name: M.hasDraft }).waitFor();
      await channelRow(page, CH.general).click();
      await until(async () => (await composer(page).inputValue()) === draft, 'the restored draft');
      await composer(page).press('Enter');
      await row(page, draft).waitFor();
      assert.equal(await composer(page).inputValue(), '');

      // The teammate sees it live.
      await openMessages(mate.page);
      await row(mate.page, draft).waitFor();
      // A mention while the teammate reads #random: bold with a badge, and an inbox line.
      await channelRow(mate.page, CH.random).click();
      await until(async () => (await shownChannel(mate.page)) === CH.random, "the teammate's random channel");
      const mention = `@teammate please look ${Date.now()}`;
      await composer(page).fill(mention);
      await composer(page).press('Enter');
      const badge = channelRow(mate.page, CH.general).locator('[data-slot="mention-badge"]');
      await badge.waitFor();
      assert.equal((await badge.textContent()).trim(), '1');
      assert.equal(await channelRow(mate.page, CH.general).getAttribute('data-state'), 'mention');
      await mate.page.screenshot({ path: `${ARTIFACTS}/browser-messages-mention-badge.png` });

      // Back through the visited channels to the page before the messages.
      for (let i = 0; i < 5 && (await mate.page.locator('[data-slot="chat-sidebar"]').isVisible()); i += 1) {
        await mate.page.locator('[data-slot="chat-sidebar"]').getByRole('button', { name: M.back }).click();
      }
      await mate.page.locator('[data-slot="sidebar"]').getByRole('link', { name: en.Shell.navInbox }).click();
      await mate.page.locator('[data-slot="notifications-page"]').waitFor();
      // (Going back through #general read the first mention.) A second one arrives live in the inbox.
      const second = `@teammate one more ${Date.now()}`;
      await composer(page).fill(second);
      await composer(page).press('Enter');
      const line = mate.page.locator('[data-slot="notification-row"][data-unread]', { hasText: 'Demo User mentioned you in chat' });
      await line.filter({ hasText: second.slice('@teammate '.length) }).waitFor();
      // The excerpt names the member as chat does.
      await expectText(line.filter({ hasText: second.slice('@teammate '.length) }).locator('[data-slot="notification-snippet"] [data-slot="mention"]'), '@Team Mate');
      await mate.page.screenshot({ path: `${ARTIFACTS}/browser-messages-inbox.png` });
      await line.locator('button').first().click();
      await view(mate.page).waitFor();
      assert.equal(await shownChannel(mate.page), CH.general);
      const focused = row(mate.page, second.slice(10));
      await focused.and(mate.page.locator('[data-highlighted]')).waitFor();
      await until(async () => (await channelRow(mate.page, CH.general).getAttribute('data-state')) === 'none', 'the channel read');
      assert.deepEqual(demo.consoleLines.filter((l) => l.type === 'error' || l.type === 'pageerror'), []);
    } finally {
      await demo.context.close();
      await mate.context.close();
    }
  });

  test('the divider stays after reading; a new message while scrolled up offers "Jump to latest"; own messages scroll to the end', async () => {
    const mateApi = await cloudClient('teammate@vexlor.local');
    const demoApi = await cloudClient('demo@vexlor.local');
    // Something unread for the demo user in #random.
    const { data: me } = await demoApi.auth.getUser();
    await demoApi.from('channel_read_state').upsert({ channel_id: CH.random, user_id: me.user.id, last_read_at: new Date().toISOString() });
    const first = `Unread one ${Date.now()}`;
    for (let i = 0; i < 40; i += 1) {
      const { error } = await mateApi.from('message').insert({ channel_id: CH.random, author_id: '00000000-0000-4000-8000-000000000002', body: i === 0 ? first : `filler ${i}` });
      if (error) throw error;
    }
    const demo = await openAs('demo@vexlor.local');
    try {
      const { page } = demo;
      await openMessages(page);
      await channelRow(page, CH.random).click();
      await until(async () => (await shownChannel(page)) === CH.random, 'random');
      const divider = view(page).locator('[data-slot="unread-divider"]');
      await divider.waitFor();
      assert.equal(await divider.locator('xpath=following-sibling::*[1]').textContent().then((t) => t.includes(first)), true);
      // Read to the bottom: the channel is read, the divider stays.
      await view(page).locator('[data-slot="message-list"]').evaluate((el) => el.scrollTo(0, el.scrollHeight));
      await until(async () => (await channelRow(page, CH.random).getAttribute('data-state')) === 'none', 'random read');
      assert.equal(await divider.count(), 1);

      await view(page).locator('[data-slot="message-list"]').evaluate((el) => el.scrollTo(0, 0));
      await mateApi.from('message').insert({ channel_id: CH.random, author_id: '00000000-0000-4000-8000-000000000002', body: 'arrived while reading' });
      const jump = view(page).locator('[data-slot="jump-to-latest"]');
      await jump.waitFor();
      await page.screenshot({ path: `${ARTIFACTS}/browser-messages-jump.png` });
      await jump.click();
      await jump.waitFor({ state: 'detached' });

      await view(page).locator('[data-slot="message-list"]').evaluate((el) => el.scrollTo(0, 0));
      await composer(page).fill('my own reply');
      await composer(page).press('Enter');
      await row(page, 'my own reply').waitFor();
      await until(
        () => view(page).locator('[data-slot="message-list"]').evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight < 60),
        'the list at its end',
      );
      assert.equal(await jump.count(), 0);
    } finally {
      await demo.context.close();
    }
  });

  test('threads, editing, deleting, pins, reactions, search and copying a link by hand', async () => {
    const demo = await openAs('demo@vexlor.local');
    try {
      const { page } = demo;
      await openMessages(page);
      const root = row(page, 'Sprint review is on Thursday');
      await root.hover();
      await root.getByRole('button', { name: M.replyInThread }).click();
      const thread = page.locator('[data-slot="thread-view"]');
      await thread.waitFor();
      const reply = `Thread reply ${Date.now()}`;
      await thread.getByRole('checkbox', { name: en.Chat.alsoSendToChannel }).check();
      await thread.locator('textarea').fill(reply);
      await thread.locator('textarea').press('Enter');
      await thread.locator('[data-slot="message-item"]', { hasText: reply }).waitFor();
      await row(page, reply).waitFor();
      await root.locator('[data-slot="reply-count"]').filter({ hasText: '1 reply' }).waitFor();
      await page.keyboard.press('Escape');
      await thread.waitFor({ state: 'detached' });

      // ArrowUp in the empty composer edits the last own message.
      const own = `Edit me ${Date.now()}`;
      await composer(page).fill(own);
      await composer(page).press('Enter');
      await row(page, own).waitFor();
      await until(async () => !(await row(page, own).getAttribute('data-message-id')).startsWith('optimistic-'), 'the stored message');
      await composer(page).press('ArrowUp');
      const editBox = view(page).locator('[data-slot="message-edit"] textarea');
      await editBox.waitFor();
      await editBox.fill(`${own} (fixed)`);
      await editBox.press('Enter');
      await row(page, `${own} (fixed)`).getByText(M.edited).waitFor();
      const edited = row(page, `${own} (fixed)`);
      await edited.hover();
      await edited.getByRole('button', { name: M.delete }).click();
      await edited.waitFor({ state: 'detached' });

      // Pin and the pin panel.
      const pinMe = row(page, 'Friday works for me.');
      await pinMe.hover();
      await pinMe.getByRole('button', { name: M.pin }).click();
      await pinMe.locator('[data-slot="pinned-badge"]').waitFor();
      await view(page).getByRole('button', { name: M.pinnedMessages }).click();
      const panel = page.locator('[data-slot="pinned-panel"]');
      await panel.locator('[data-slot="message-item"]', { hasText: 'Friday works for me.' }).waitFor();
      await panel.locator('[data-slot="message-item"]', { hasText: 'release checklist' }).waitFor();
      await page.screenshot({ path: `${ARTIFACTS}/browser-messages-pins.png` });
      await view(page).getByRole('button', { name: M.pinnedMessages }).click();

      // Reaction chips count per emoji.
      const reacted = row(page, "fixture. Fix incoming");
      const thumbs = reacted.locator('[data-slot="reaction-chip"]', { hasText: '👍' });
      const before = Number((await thumbs.textContent()).replace('👍', ''));
      assert.equal(await thumbs.getAttribute('aria-pressed'), 'true');
      await thumbs.click();
      await until(async () => (await thumbs.getAttribute('aria-pressed')) === 'false', 'the reaction removed');
      assert.equal(Number((await thumbs.textContent()).replace('👍', '')), before - 1);
      await thumbs.click();
      await until(async () => Number((await thumbs.textContent()).replace('👍', '')) === before, 'the reaction back');

      // Search: the hint, then results; a result opens its channel.
      await view(page).getByRole('button', { name: M.searchMessages }).click();
      const search = page.locator('[data-slot="channel-search"]');
      await search.getByText(M.searchEmpty).waitFor();
      await search.getByRole('textbox').fill('coffee');
      await search.locator('[data-slot="search-result"]', { hasText: 'coffee break' }).click();
      await until(async () => (await shownChannel(page)) === CH.random, 'the result channel');

      // Copying a link with the clipboard refused leaves the manual-copy field.
      await page.evaluate(() => {
        Object.defineProperty(navigator, 'clipboard', { value: { writeText: () => Promise.reject(new Error('denied')) }, configurable: true });
      });
      const coffee = row(page, 'coffee break');
      await coffee.hover();
      await coffee.getByRole('button', { name: M.copyLinkAction }).click();
      const manual = view(page).locator('[data-slot="manual-copy"]');
      await manual.waitFor();
      assert.match(await manual.inputValue(), /\/l\/message\/[0-9a-f-]{36}$/);
      assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('data-slot')), 'manual-copy');
      await page.screenshot({ path: `${ARTIFACTS}/browser-messages-manual-copy.png` });
    } finally {
      await demo.context.close();
    }
  });

  test('keyboard moves, clearing unreads, the unreads and threads pages, and links', async () => {
    const demoApi = await cloudClient('demo@vexlor.local');
    const mateApi = await cloudClient('teammate@vexlor.local');
    const { data: labs } = await demoApi.functions.invoke('chat', { body: { action: 'create_channel', projectId: LABS_PROJECT, name: `labs-${Date.now()}`, kind: 'public' } });
    const demo = await openAs('demo@vexlor.local', { shell: true });
    try {
      const { page } = demo;
      await openMessages(page);
      const order = await page.locator('[data-slot="chat-sidebar"] [data-channel-id]').evaluateAll((els) => els.map((el) => el.getAttribute('data-channel-id')));
      await channelRow(page, order[order.length - 1]).click();
      await until(async () => (await shownChannel(page)) === order[order.length - 1], 'the last channel');
      await composer(page).focus();
      await page.keyboard.press('Alt+ArrowDown');
      await until(async () => (await shownChannel(page)) === order[0], 'wrapped to the first channel');

      // New messages in two channels, then Shift+Escape reads them all with their notifications.
      await mateApi.from('message').insert({ channel_id: CH.random, author_id: '00000000-0000-4000-8000-000000000002', body: 'unread in random' });
      await mateApi.from('message').insert({ channel_id: CH.dm, author_id: '00000000-0000-4000-8000-000000000002', body: 'unread in the dm' });
      await channelRow(page, CH.dm).locator('[data-slot="mention-badge"]').waitFor();
      await page.locator('[data-slot="chat-sidebar"]').getByRole('button', { name: M.allUnreads }).click();
      await page.locator('[data-slot="unread-section"]', { hasText: 'unread in the dm' }).waitFor();
      await page.locator('[data-slot="unread-section"]', { hasText: 'unread in random' }).waitFor();
      await page.screenshot({ path: `${ARTIFACTS}/browser-messages-unreads.png` });
      await page.keyboard.press('Shift+Escape');
      await page.getByText(en.Unreads.caughtUp).waitFor();
      await until(async () => {
        const { data: notes, error } = await demoApi.from('notification').select('id').is('read_at', null).like('url', `/messages/${CH.dm}%`);
        return !error && notes.length === 0;
      }, 'the channel notifications read');

      await page.locator('[data-slot="sidebar"]').getByRole('link', { name: en.Shell.navMessages }).first().click();
      await page.locator('[data-slot="chat-sidebar"]').getByRole('button', { name: M.threads }).click();
      const threadRow = page.locator('[data-slot="thread-row"]', { hasText: 'new sync service' });
      await threadRow.waitFor();
      await page.screenshot({ path: `${ARTIFACTS}/browser-messages-threads.png` });
      await threadRow.click();
      await page.locator('[data-slot="thread-view"]').waitFor();

      // A link to a channel of the other workspace switches there first.
      await deliverDeepLinks(page, [`vexlor://open/channel/${labs.channelId}`]);
      await until(async () => (await shownChannel(page)) === labs.channelId, 'the channel of the other workspace', 30_000);
      await page.locator('[data-slot="sidebar"], [data-slot="chat-sidebar"]').getByText('Labs').first().waitFor();
      // A hidden channel cannot be opened.
      await deliverDeepLinks(page, [`vexlor://open/channel/00000000-0000-4000-8000-00000000fff7`]);
      await page.getByText(M.unableToOpenLink).waitFor();
      await page.getByText(M.linkUnavailable).waitFor();
    } finally {
      await demo.context.close();
    }
  });

  test('a narrow window opens the channel list as a panel; the Japanese texts', async () => {
    const demo = await openAs('demo@vexlor.local', { locale: 'ja-JP', viewport: { width: 700, height: 860 } });
    try {
      const { page } = demo;
      // The narrow layout has no sidebar: the messages link is in the menu sheet.
      await page.locator('[data-slot="mobile-tab-bar"]').getByRole('button', { name: ja.Shell.tabMenu }).click();
      await page.getByRole('link', { name: ja.Shell.navMessages }).first().click();
      await view(page).waitFor();
      assert.equal(await page.locator('[data-slot="chat-sidebar"]').isVisible(), false);
      await page.getByRole('button', { name: ja.Messages.openChannelList }).click();
      const panel = page.locator('[data-slot="narrow-channel-panel"]');
      await panel.waitFor();
      await panel.getByText(ja.Messages.channels).waitFor();
      await page.screenshot({ path: `${ARTIFACTS}/browser-messages-narrow-ja.png` });
      await panel.locator(`[data-channel-id="${CH.random}"]`).click();
      await panel.waitFor({ state: 'detached' });
      await until(async () => (await shownChannel(page)) === CH.random, 'random from the panel');
      await view(page).getByRole('button', { name: ja.Messages.pinnedMessages }).waitFor();
    } finally {
      await demo.context.close();
    }
  });

  test('a first reaction by mouse, the last message\'s actions above the composer, ArrowUp in a thread, the placeholder and the typing line', async () => {
    const mateApi = await cloudClient('teammate@vexlor.local');
    const demo = await openAs('demo@vexlor.local');
    try {
      const { page } = demo;
      await openMessages(page);
      assert.equal(await shownChannel(page), CH.general);
      assert.equal(await composer(page).getAttribute('placeholder'), 'Message general');

      const list = view(page).locator('[data-slot="message-list"]');
      /** Whether `locator` lies wholly inside the list's visible area. */
      const insideList = async (locator) => {
        const [outer, inner] = await Promise.all([list.boundingBox(), locator.boundingBox()]);
        return inner !== null && inner.y >= outer.y - 1 && inner.y + inner.height <= outer.y + outer.height + 1;
      };
      const text = `First reaction ${Date.now()}`;
      await composer(page).fill(text);
      await composer(page).press('Enter');
      const last = row(page, text);
      await last.waitFor();
      await until(async () => !(await last.getAttribute('data-message-id')).startsWith('optimistic-'), 'the stored message');

      // The last row's actions show where they can be used, without scrolling.
      await last.hover();
      const add = last.getByRole('button', { name: en.Chat.addReaction });
      await last.getByRole('toolbar', { name: M.messageActions }).waitFor();
      assert.ok(await insideList(add), 'the add-reaction button above the composer');

      // A first reaction with the mouse: the picker outlives the row's hover.
      await add.click();
      const option = page.locator('[data-slot="emoji-picker"] [data-slot="emoji-option"]').first();
      const emoji = (await option.textContent()).trim();
      await option.click();
      const chip = last.locator('[data-slot="reaction-chip"]', { hasText: emoji });
      await chip.waitFor();
      assert.equal(await chip.getAttribute('aria-pressed'), 'true');
      await page.screenshot({ path: `${ARTIFACTS}/browser-messages-first-reaction.png` });

      // A reply: the "1 reply" link of the last row is in view.
      await last.hover();
      await last.getByRole('button', { name: M.replyInThread }).click();
      const thread = page.locator('[data-slot="thread-view"]');
      const threadBox = thread.locator('textarea');
      const reply = `Reply ${Date.now()}`;
      await threadBox.fill(reply);
      await threadBox.press('Enter');
      const replyRow = thread.locator('[data-slot="message-item"]', { hasText: reply });
      await replyRow.waitFor();
      const count = last.locator('[data-slot="reply-count"]');
      await count.filter({ hasText: '1 reply' }).waitFor();
      await until(() => insideList(count), 'the reply link above the composer');

      // ArrowUp in the empty thread composer edits the latest own reply.
      await until(async () => !(await replyRow.getAttribute('data-message-id')).startsWith('optimistic-'), 'the stored reply');
      await threadBox.press('ArrowUp');
      const editBox = thread.locator('[data-slot="message-edit"] textarea');
      await editBox.waitFor();
      assert.equal(await editBox.inputValue(), reply);
      await editBox.fill(`${reply} (fixed)`);
      await editBox.press('Enter');
      await thread.locator('[data-slot="message-item"]', { hasText: `${reply} (fixed)` }).getByText(M.edited).waitFor();
      await page.keyboard.press('Escape');
      await thread.waitFor({ state: 'detached' });

      // Two typers, then one without a name.
      const topic = mateApi.channel(`chat:${CH.general}:typing`, { config: { private: true } });
      await mateApi.realtime.setAuth();
      await new Promise((resolve, reject) =>
        topic.subscribe((status, error) => (status === 'SUBSCRIBED' ? resolve() : status === 'CHANNEL_ERROR' || status === 'TIMED_OUT' ? reject(error ?? new Error(status)) : undefined)),
      );
      const typingLine = view(page).locator('[data-slot="typing-line"]');
      const typing = async (typers, expected) =>
        until(async () => {
          for (const payload of typers) await topic.send({ type: 'broadcast', event: 'typing', payload });
          return (await typingLine.textContent()) === expected;
        }, `"${expected}"`);
      await typing(
        [
          { userId: '00000000-0000-4000-8000-000000000002', name: 'Teammate' },
          { userId: '00000000-0000-4000-8000-0000000000f7', name: 'Guest' },
        ],
        M.typingMany.replace('{count}', '2'),
      );
      await until(async () => (await typingLine.textContent()) === '', 'the typers gone', 15_000);
      const nameless = async () => {
        await topic.send({ type: 'broadcast', event: 'typing', payload: { userId: '00000000-0000-4000-8000-0000000000f8', name: '' } });
        return (await typingLine.textContent()) === M.typingOne.replace('{name}', M.you);
      };
      await until(nameless, 'the nameless typer');
      await mateApi.removeChannel(topic);
      assert.deepEqual(demo.consoleLines.filter((l) => l.type === 'pageerror'), []);
    } finally {
      await demo.context.close();
    }
  });
});
