#!/usr/bin/env node
// The shared document editor in headless Chromium against the local cloud on loopback, two pages
// (the demo user and the teammate) on one document; each figure against a baseline measured in
// the same run:
//  - a keystroke in one page until the text shows in the other (p50, p99) vs. a floor made of the
//    editor's 80 ms batch + one `collab-update` round trip of the page + one bare broadcast between
//    the two pages (goals: 1.5x at p50, 3x at p99);
//  - typing in a 200 KB shared document, keystroke to the next painted frame (p95) vs. the same
//    editor on the same text without sharing (goal: 2x).
// BENCH_N sets the samples per figure (default 120).
import * as Y from 'yjs';
import { readFileSync } from 'node:fs';
import { repoRoot, startCloudPage } from '../e2e/browser/harness.mjs';

const N = Number(process.env.BENCH_N || 120);
const WARMUP = 10;
const BATCH_MS = 80;
const GOALS = { p50: 1.5, p99: 3, paint: 2 };
const en = JSON.parse(readFileSync(`${repoRoot}/web/i18n/web/en.json`, 'utf8'));

const sorted = (values) => [...values].sort((x, y) => x - y);
const pct = (values, p) => sorted(values)[Math.min(values.length - 1, Math.floor((values.length * p) / 100))];
function report(name, ours, baseName, base, goal) {
  const ratio = ours / base;
  console.log(`${name}: ${ours.toFixed(1)} ms | ${baseName}: ${base.toFixed(1)} ms | ${ratio.toFixed(2)}x of baseline (goal <= ${goal}x) ${ratio <= goal ? 'ok' : 'MISSED'}`);
  return ratio <= goal;
}

const setup = await startCloudPage(`${repoRoot}/test-artifacts/bench-docs-collab-editor-dist`, {
  configFile: `${repoRoot}/e2e/browser/fixtures/docs-collab.vite.config.ts`,
});
let ok = true;
try {
  async function signIn(email) {
    const context = await setup.browser.newContext({ locale: 'en-US', viewport: { width: 1280, height: 900 } });
    const page = await context.newPage();
    await page.goto(`${setup.preview.origin}/`);
    await page.getByLabel(en.Auth.emailLabel).fill(email);
    await page.getByLabel(en.Auth.passwordLabel, { exact: true }).fill('vexlor-demo');
    await page.locator('form').getByRole('button', { name: en.Auth.signIn }).click();
    await page.waitForFunction(() => document.documentElement.dataset.fixtureReady === 'yes');
    return { context, page };
  }
  const demo = await signIn('demo@vexlor.local');
  const mate = await signIn('teammate@vexlor.local');
  const put = (path, markdown) =>
    mate.page.evaluate(([p, m]) => window.__docsFixture.source().putDocument({ repositoryId: window.__docsFixture.repositoryId, path: p, markdown: m }), [path, markdown]);
  const open = async (who, query) => {
    const page = await who.context.newPage();
    await page.goto(`${setup.preview.origin}/?${query}`);
    await page.locator('.cm-content').waitFor({ timeout: 60_000 });
    return page;
  };
  const stamp = Date.now().toString(36);

  // 1. Keystroke to the other page.
  const path = `docs/bench-collab-editor-${stamp}.md`;
  await put(path, '# Bench\n\n\n');
  const a = await open(demo, `path=${encodeURIComponent(path)}`);
  const b = await open(mate, `path=${encodeURIComponent(path)}`);
  await a.getByText(en.DocEditor.saved, { exact: true }).waitFor();
  await a.evaluate(() => {
    window.__keys = [];
    document.addEventListener('keydown', (e) => window.__keys.push(performance.timeOrigin + e.timeStamp), true);
  });
  await b.evaluate(() => {
    window.__arrival = (want) =>
      new Promise((resolve) => {
        const content = document.querySelector('.cm-content');
        // The line's own text: others' carets and avatars inside it are left out.
        const own = (line) => {
          const copy = line.cloneNode(true);
          for (const el of copy.querySelectorAll('.cm-ySelectionCaret, .cm-remoteCaretAvatar')) el.remove();
          return copy.textContent;
        };
        const has = () => [...content.querySelectorAll('.cm-line')].some((l) => own(l) === want);
        if (has()) return resolve(performance.timeOrigin + performance.now());
        const observer = new MutationObserver(() => {
          if (!has()) return;
          observer.disconnect();
          resolve(performance.timeOrigin + performance.now());
        });
        observer.observe(content, { subtree: true, childList: true, characterData: true });
      });
  });
  await a.locator('.cm-line').last().click();
  const toOther = [];
  for (let i = 1; i <= N + WARMUP; i += 1) {
    const arrived = b.evaluate((want) => window.__arrival(want), 'x'.repeat(i));
    await a.keyboard.press('x');
    const t1 = await arrived;
    const t0 = await a.evaluate(() => window.__keys[window.__keys.length - 1]);
    if (i > WARMUP) toOther.push(t1 - t0);
    await a.waitForTimeout(BATCH_MS + 40);
  }

  // The floor: one `collab-update` append of the page on a scratch document, and one bare
  // broadcast from one page to the other.
  const scratchPath = `docs/bench-collab-scratch-${stamp}.md`;
  await put(scratchPath, '');
  const scratch = await a.evaluate(async (p) => {
    const f = window.__docsFixture;
    const { data, error } = await f.client().functions.invoke('collab-update', {
      body: { action: 'open', projectId: f.projectId, repositoryId: f.repositoryId, path: p },
    });
    if (error) throw error;
    return { id: data.result.id, epoch: data.result.pathEpoch };
  }, scratchPath);
  const probeTopic = `doc:${await a.evaluate(() => window.__docsFixture.repositoryId)}:docs/bench-probe-${stamp}.md`;
  await b.evaluate(async (topic) => {
    const client = window.__docsFixture.client();
    window.__probes = new Map();
    const channel = client.channel(topic, { config: { private: true } });
    channel.on('broadcast', { event: 'probe' }, (m) => window.__probes.get(m.payload.n)?.(performance.timeOrigin + performance.now()));
    await new Promise((resolve) => channel.subscribe((s) => s === 'SUBSCRIBED' && resolve()));
    window.__probe = (n) => new Promise((resolve) => window.__probes.set(n, resolve));
  }, probeTopic);
  await a.evaluate(async (topic) => {
    const client = window.__docsFixture.client();
    window.__sender = client.channel(topic, { config: { private: true } });
    await new Promise((resolve) => window.__sender.subscribe((s) => s === 'SUBSCRIBED' && resolve()));
  }, probeTopic);
  const ydoc = new Y.Doc();
  const rtt = [];
  const bare = [];
  for (let i = 0; i < N + WARMUP; i += 1) {
    const before = Y.encodeStateVector(ydoc);
    ydoc.getText('content').insert(ydoc.getText('content').length, 'x');
    const update = Buffer.from(Y.encodeStateAsUpdate(ydoc, before)).toString('base64');
    const trip = await a.evaluate(
      async ({ body }) => {
        const t0 = performance.now();
        const { error } = await window.__docsFixture.client().functions.invoke('collab-update', { body });
        if (error) throw error;
        return performance.now() - t0;
      },
      { body: { docId: scratch.id, clientPath: scratchPath, pathEpoch: scratch.epoch, update } },
    );
    const heard = b.evaluate((n) => window.__probe(n), i);
    const sent = await a.evaluate((n) => {
      const t = performance.timeOrigin + performance.now();
      void window.__sender.send({ type: 'broadcast', event: 'probe', payload: { n } });
      return t;
    }, i);
    const got = await heard;
    if (i >= WARMUP) {
      rtt.push(trip);
      bare.push(got - sent);
    }
  }
  const floor = rtt.map((r, i) => BATCH_MS + r + bare[i]);
  ok = report('keystroke to the other page, p50', pct(toOther, 50), 'floor p50', pct(floor, 50), GOALS.p50) && ok;
  ok = report('keystroke to the other page, p99', pct(toOther, 99), 'floor p99', pct(floor, 99), GOALS.p99) && ok;
  await a.close();
  await b.close();

  // 2. Keystroke to paint in a 200 KB document, shared vs. plain.
  const line = 'Lorem ipsum dolor sit amet, **consectetur** adipiscing elit, sed do eiusmod tempor.\n';
  let big = '# Big\n\n';
  for (let i = 0; big.length < 200 * 1024; i += 1) big += `${i} ${line}`;
  const bigPath = `docs/bench-collab-big-${stamp}.md`;
  await put(bigPath, big);
  async function paintTimes(query) {
    const page = await open(demo, query);
    await page.evaluate(() => {
      window.__paint = [];
      document.addEventListener(
        'keydown',
        (e) => {
          const t0 = e.timeStamp;
          requestAnimationFrame(() => setTimeout(() => window.__paint.push(performance.now() - t0), 0));
        },
        true,
      );
    });
    await page.locator('.cm-line').first().click();
    await page.keyboard.press('End');
    for (let i = 0; i < N + WARMUP; i += 1) {
      await page.keyboard.press(i % 2 ? 'y' : 'z');
      await page.waitForTimeout(30);
    }
    await page.waitForTimeout(200);
    const times = (await page.evaluate(() => window.__paint)).slice(WARMUP);
    await page.close();
    return times;
  }
  const shared = await paintTimes(`path=${encodeURIComponent(bigPath)}`);
  const plain = await paintTimes(`plain=${encodeURIComponent(bigPath)}`);
  ok = report('200 KB shared document, keystroke to paint p95', pct(shared, 95), 'same editor unshared p95', pct(plain, 95), GOALS.paint) && ok;
  await demo.context.close();
  await mate.context.close();
} finally {
  await setup.stop();
}
process.exit(ok ? 0 : 1);
