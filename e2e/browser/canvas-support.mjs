// What the canvas browser suites share: the built page against the local cloud, a signed-in
// service client of the demo user with the demo documents repository, pages signed in as a
// member, and the way to a canvas through the documents tree.
import { mkdirSync, readFileSync } from 'node:fs';
import { after, before } from 'node:test';
import { createClient } from '@supabase/supabase-js';
import WebSocket from 'ws';
import { recordConsole, repoRoot, startCloudPage, WAIT_FLOOR_MS } from './harness.mjs';

export const en = JSON.parse(readFileSync(`${repoRoot}/web/i18n/web/en.json`, 'utf8'));
export const T = en.Canvas;
const PUBLISHABLE_KEY = 'sb_publishable_LocalVexlorCloudDevKey_local001';

// Set by the suite's start-up; read after it (module bindings follow the assignments).
export let setup;
export let service;
export let repo;

/** Starts the page and the cloud for the suite (built into test-artifacts/{name}-dist) and stops them after it. */
export function useCanvasSuite(name, shots) {
  before(async () => {
    mkdirSync(shots, { recursive: true });
    setup = await startCloudPage(`${repoRoot}/test-artifacts/${name}-dist`);
    service = await client('demo@vexlor.local');
    const { data, error } = await service.from('repository').select('id').eq('name', 'demo-docs').single();
    if (error) throw error;
    repo = data.id;
  });
  after(async () => {
    await service?.removeAllChannels();
    await setup?.stop();
  });
}

export async function client(email) {
  const c = createClient(setup.cloud.url, PUBLISHABLE_KEY, { auth: { persistSession: false, autoRefreshToken: false }, realtime: { transport: WebSocket } });
  const { error } = await c.auth.signInWithPassword({ email, password: 'vexlor-demo' });
  if (error) throw error;
  return c;
}

export async function canvasCall(body) {
  const { data, error } = await service.functions.invoke('canvas', { body });
  if (error) throw new Error(`canvas ${body.action} failed: ${error.message}`);
  return data.result;
}

export const lookup = (path) => canvasCall({ action: 'lookup', repositoryId: repo, path });

/** Polls `check` until it answers something truthy (errors count as not yet), which it returns. */
export async function waitUntil(check, what, timeoutMs = WAIT_FLOOR_MS) {
  const end = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      last = await check();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what} (${last instanceof Error ? last.message : JSON.stringify(last)?.slice(0, 300)})`);
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

/** A window of the app signed in as `email`, with downloads and the clipboard allowed. */
export async function newPage(email) {
  const context = await setup.browser.newContext({ locale: 'en-US', viewport: { width: 1400, height: 1000 }, acceptDownloads: true });
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: setup.preview.origin });
  const page = await context.newPage();
  const lines = recordConsole(page);
  await page.goto(`${setup.preview.origin}/`);
  await page.locator('[data-slot="sign-in-screen"]').waitFor();
  await page.getByLabel(en.Auth.emailLabel).fill(email);
  await page.getByLabel(en.Auth.passwordLabel, { exact: true }).fill('vexlor-demo');
  await page.locator('form').getByRole('button', { name: en.Auth.signIn }).click();
  await page.locator('[data-slot="app-shell"]').waitFor();
  return { context, page, lines };
}

export const tree = (page) => page.getByRole('navigation', { name: en.Docs.treeTitle });
export const surface = (page) => page.getByRole('region', { name: T.canvasSurface });

/** Opens Docs from the sidebar and a canvas from the tree, and waits until it is open and saved. */
export async function openCanvas(page, file) {
  await page.locator('[data-slot="sidebar"]').getByText(en.Shell.navDocs, { exact: true }).first().click();
  await tree(page).waitFor();
  await tree(page).getByRole('button', { name: file, exact: true }).click();
  await surface(page).waitFor();
  await page.locator('[data-slot="canvas-save-status"]').filter({ hasText: T.saved }).waitFor();
}
