#!/usr/bin/env node
// The documents page in headless Chromium (the production build) against the local cloud on
// loopback, each figure beside a baseline measured in the same run:
//  - /docs until the tree and the first document show, with 2,000 documents (about 1 MB of
//    Markdown) against the same with 20 documents (goal: within 2x);
//  - expanding a folder of 500 files (goal <= 50 ms; from the click until the folder's rows are
//    in the tree and its first file in the page) against putting 500 bare rows into the page;
//  - a search keystroke over the 2,000 documents (goal <= 50 ms) against a bare lower-case scan;
//  - `docs.open.first_paint` of a 100 KB document (goal <= 300 ms) against a 1 KB one.
// Figures are reported, not enforced: a missed goal reads MISSED.
import { createClient } from '@supabase/supabase-js';
import { readFileSync } from 'node:fs';
import { createServer } from 'vite';
import WebSocket from 'ws';
import { buildPage, freePort, launchChromium, repoRoot, startPreview } from '../e2e/browser/harness.mjs';

const ROUNDS = Number(process.env.BENCH_ROUNDS || 5);
const PROJECT = '00000000-0000-4000-8000-0000000000c0';
const SMALL = 20;
const LARGE = 2000;
const BIG_FOLDER = 500;
const en = JSON.parse(readFileSync(`${repoRoot}/web/i18n/web/en.json`, 'utf8'));

const vite = await createServer({ root: repoRoot, configFile: false, logLevel: 'error', appType: 'custom', server: { middlewareMode: true, hmr: false, ws: false } });
const load = (path) => vite.ssrLoadModule(path);
const { openDatabase } = await load('/local-cloud/src/database.ts');
const { LocalCloud } = await load('/local-cloud/src/handler.ts');
const { listen } = await load('/local-cloud/src/server.ts');

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
function report(name, ours, baseName, base, goal) {
  const ratio = ours / base;
  const ok = goal.ratio !== undefined ? ratio <= goal.ratio : ours <= goal.ms;
  const target = goal.ratio !== undefined ? `goal <= ${goal.ratio}x` : `goal <= ${goal.ms} ms`;
  console.log(`${name}: ${ours.toFixed(1)} ms | ${baseName}: ${base.toFixed(1)} ms | ratio ${ratio.toFixed(2)}x (${target}) ${ok ? 'ok' : 'MISSED'}`);
}

const db = await openDatabase({ seed: true });
const port = await freePort();
const cloud = await LocalCloud.create({ db, settings: { publicUrl: `http://127.0.0.1:${port}` } });
const server = await listen(cloud, port);
const outDir = `${repoRoot}/test-artifacts/docs-page-bench-dist`;
let preview;
let browser;
try {
  // The production build: the dev server above has set NODE_ENV for this process, and the build
  // would inherit it and bundle React's development build.
  await buildPage(outDir, { VITE_SUPABASE_URL: server.url, NODE_ENV: 'production' });
  preview = await startPreview({ outDir });
  browser = await launchChromium();

  const demo = createClient(server.url, cloud.settings.publishableKey, { auth: { persistSession: false, autoRefreshToken: false }, realtime: { transport: WebSocket } });
  const signIn = await demo.auth.signInWithPassword({ email: 'demo@vexlor.local', password: 'vexlor-demo' });
  if (signIn.error) throw signIn.error;
  const repo = (await db.query(`select id from public.repository where name = 'demo-docs'`)).rows[0].id;
  const write = async (path, markdown) => {
    const { error } = await demo.functions.invoke('document', { method: 'PUT', body: { repositoryId: repo, path, markdown } });
    if (error) throw new Error(`writing ${path} failed: ${error.message}`);
  };
  // The first document in path order, and the two documents whose opening is timed.
  await write('docs/aaa-start.md', '# Start\n\nThe first document in path order.\n');
  await write('docs/aab-small.md', `# Small\n\n${'A short paragraph of text. '.repeat(36)}\n`);
  const paragraph = 'A paragraph of ordinary prose that fills the large document with words. '.repeat(8);
  let large = '# Large\n\n';
  for (let i = 0; large.length < 100 * 1024; i += 1) large += `## Section ${i}\n\n${paragraph}\n\n`;
  await write('docs/aac-large.md', large);

  /** Rows written straight into the listing: bodies of about 500 bytes, 1 MB for 2,000. */
  const addRows = async (paths) => {
    await db.query(
      `insert into public.document (project_id, repository_id, path, title, body, git_blob_sha, last_commit_message, last_commit_author)
       select $1, $2, p, 'Page ' || i, '# Page ' || i || E'\\n\\nTopic ' || (i % 97) || ' ' || repeat('filler words for the bench ', 17), md5(p), 'Seed', 'Vexlor Demo'
       from unnest($3::text[]) with ordinality as t(p, i)`,
      [PROJECT, repo, paths],
    );
  };
  const countDocs = async () => Number((await db.query(`select count(*)::int as n from public.document where repository_id = $1 and path like '%.md'`, [repo])).rows[0].n);
  const existing = await countDocs();
  if (existing > SMALL) throw new Error(`the demo repository already holds ${existing} documents`);
  await addRows(Array.from({ length: SMALL - existing }, (_, i) => `docs/zz-small/page-${String(i).padStart(3, '0')}.md`));

  const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(`${preview.origin}/`);
  await page.locator('[data-slot="sign-in-screen"]').waitFor();
  await page.getByLabel(en.Auth.emailLabel).fill('demo@vexlor.local');
  await page.getByLabel(en.Auth.passwordLabel, { exact: true }).fill('vexlor-demo');
  await page.locator('form').getByRole('button', { name: en.Auth.signIn }).click();
  await page.locator('[data-slot="app-shell"]').waitFor();

  const tree = page.getByRole('navigation', { name: en.Docs.treeTitle });
  await page.locator('[data-slot="sidebar"]').getByText(en.Shell.navDocs, { exact: true }).first().click();
  const rowButton = (name) => tree.locator('button', { hasText: new RegExp(`^${name.replace(/[.]/g, '\\.')}$`) }).first();
  /**
   * A fresh load of the page (the shell comes back to Docs), without the query cache kept between
   * visits, until the tree (down to its last top-level folder) and the first document's text show.
   */
  const loadDocs = async (lastRow) => {
    await page.evaluate(
      () =>
        new Promise((resolve) => {
          const request = indexedDB.deleteDatabase('keyval-store');
          request.onsuccess = request.onerror = request.onblocked = () => resolve();
        }),
    );
    const t0 = performance.now();
    await page.reload();
    await rowButton(lastRow).waitFor({ timeout: 60_000 }).catch(async (error) => {
      await page.screenshot({ path: `${repoRoot}/test-artifacts/docs-page-bench-failed.png` });
      throw error;
    });
    await page.locator('article').getByText('The first document in path order.').waitFor({ timeout: 60_000 });
    return performance.now() - t0;
  };
  const timeLoads = async (lastRow) => {
    await loadDocs(lastRow);
    const times = [];
    for (let i = 0; i < ROUNDS; i += 1) times.push(await loadDocs(lastRow));
    return median(times);
  };

  const small = await timeLoads('zz-small');
  if ((await countDocs()) !== SMALL) throw new Error(`expected ${SMALL} documents`);
  const bulk = [];
  for (let i = 0; i < BIG_FOLDER; i += 1) bulk.push(`docs/zz-bench/big/file-${String(i).padStart(4, '0')}.md`);
  for (let i = 0; bulk.length < LARGE - SMALL; i += 1) bulk.push(`docs/zz-bench/more-${Math.floor(i / 100)}/file-${String(i).padStart(4, '0')}.md`);
  await addRows(bulk);
  const markdownBytes = Number((await db.query(`select sum(octet_length(body))::int as n from public.document where repository_id = $1`, [repo])).rows[0].n);
  const largeLoad = await timeLoads('zz-bench');
  report(`tree and first document, ${LARGE} documents (${(markdownBytes / 1e6).toFixed(2)} MB)`, largeLoad, `${SMALL} documents`, small, { ratio: 2 });

  // Expanding the folder of 500 files: from the click until the rows are in the page.
  await rowButton('zz-bench').click();
  await rowButton('big').waitFor();
  const expand = await page.evaluate(
    async ({ rounds, count, label }) => {
      const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
      const nav = document.querySelector(`nav[aria-label="${label}"]`);
      const folder = [...nav.querySelectorAll('button')].find((b) => b.textContent === 'big');
      // The tree renders the rows in and near view: the folder is open once its rows are in the
      // tree's list and its first file shows under it.
      const list = nav.querySelector('[role="tree"]');
      const listed = () => (list.dataset.rows === undefined ? nav.querySelectorAll('[role="treeitem"]').length : Number(list.dataset.rows));
      const firstShown = () => [...nav.querySelectorAll('[role="treeitem"] button')].some((b) => b.textContent === 'file-0000.md');
      const collapsed = listed();
      const open = () => listed() >= collapsed + count && firstShown();
      const ours = [];
      for (let i = 0; i < rounds; i += 1) {
        await nextFrame();
        const t0 = performance.now();
        folder.click();
        if (!open()) await Promise.resolve();
        while (!open()) await nextFrame();
        ours.push(performance.now() - t0);
        folder.click();
        while (listed() > collapsed) await nextFrame();
      }
      const bare = [];
      for (let i = 0; i < rounds; i += 1) {
        await nextFrame();
        const t0 = performance.now();
        const list = document.createElement('ul');
        for (let j = 0; j < count; j += 1) {
          const li = document.createElement('li');
          const button = document.createElement('button');
          button.textContent = `file-${j}.md`;
          li.append(button);
          list.append(li);
        }
        document.body.append(list);
        list.getBoundingClientRect();
        bare.push(performance.now() - t0);
        list.remove();
      }
      const med = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
      return { ours: med(ours), bare: med(bare) };
    },
    { rounds: ROUNDS * 2, count: BIG_FOLDER, label: en.Docs.treeTitle },
  );
  report(`expanding a folder of ${BIG_FOLDER} files`, expand.ours, `${BIG_FOLDER} bare rows`, expand.bare, { ms: 50 });

  // One keystroke in the search box: from the input event until the hits are in the page.
  const bodies = (await db.query(`select body from public.document where repository_id = $1 and path like '%.md'`, [repo])).rows.map((row) => row.body);
  const search = await page.evaluate(
    async ({ rounds, bodies, label, tree }) => {
      const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
      const input = document.querySelector(`input[aria-label="${label}"]`);
      const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
      const type = (value) => {
        setValue.call(input, value);
        input.dispatchEvent(new Event('input', { bubbles: true }));
      };
      const ours = [];
      const bare = [];
      for (let i = 0; i < rounds; i += 1) {
        const query = `topic ${10 + i}`;
        type(query.slice(0, -1));
        await nextFrame();
        await nextFrame();
        const before = document.querySelector(`nav[aria-label="${tree}"]`).innerHTML;
        const t0 = performance.now();
        type(query);
        while (document.querySelector(`nav[aria-label="${tree}"]`).innerHTML === before) await nextFrame();
        ours.push(performance.now() - t0);
        const t1 = performance.now();
        const needle = query.toLowerCase();
        let hits = 0;
        for (const body of bodies) if (body.toLowerCase().includes(needle)) hits += 1;
        bare.push(performance.now() - t1 + (hits < 0 ? 1 : 0));
      }
      type('');
      const med = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
      return { ours: med(ours), bare: med(bare) };
    },
    { rounds: ROUNDS * 2, bodies, label: en.DocSearch.placeholder, tree: en.Docs.treeTitle },
  );
  report(`search keystroke over ${LARGE} documents`, search.ours, 'bare lower-case scan', search.bare, { ms: 50 });

  // Opening from the tree: the page's own first-paint metric of each document.
  const firstPaint = async (name) => {
    const path = `docs/${name}`;
    const times = [];
    for (let i = 0; i < ROUNDS; i += 1) {
      await rowButton('aaa-start.md').click();
      await page.locator('article').getByText('The first document in path order.').waitFor();
      await rowButton(name).click();
      const ms = await page.waitForFunction(
        (p) => {
          const starts = performance.getEntriesByName(`docs.open.first_paint:${p}:start`);
          const ends = performance.getEntriesByName(`docs.open.first_paint:${p}:end`);
          const start = starts.at(-1);
          const end = ends.at(-1);
          return start && end && end.startTime >= start.startTime ? end.startTime - start.startTime : null;
        },
        path,
        { timeout: 60_000 },
      );
      times.push(await ms.jsonValue());
      await page.evaluate(() => performance.clearMarks());
    }
    return median(times);
  };
  const smallPaint = await firstPaint('aab-small.md');
  const largePaint = await firstPaint('aac-large.md');
  report('docs.open.first_paint, 100 KB document', largePaint, '1 KB document', smallPaint, { ms: 300 });

  if (errors.length) console.log(`page errors: ${errors.join('\n')}`);
  await context.close();
} finally {
  await browser?.close();
  await preview?.stop();
  await server.close();
  await cloud.close();
  await db.close();
  await vite.close();
}
process.exit(0);
