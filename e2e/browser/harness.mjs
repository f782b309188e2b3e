// Shared pieces of the browser tests: a `vite preview` server of the built
// page on a free loopback port, the local cloud's server, and a headless
// Debian Chromium.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { cpSync, existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { once } from 'node:events';
import { createInterface } from 'node:readline';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const repoRoot = fileURLToPath(new URL('../..', import.meta.url));

const CHROMIUM_FLAGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];

export async function freePort() {
  const server = createServer();
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  const { port } = server.address();
  server.close();
  await once(server, 'close');
  return port;
}

async function waitForHttp(url, child, timeoutMs = 20_000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`vite preview exited with ${child.exitCode}`);
    try {
      const response = await fetch(url);
      if (response.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`no answer from ${url} within ${timeoutMs} ms`);
}

/**
 * Starts `vite preview` of the built page (dist/, or `outDir`); resolves to
 * its origin and a stop function.
 */
export async function startPreview({ outDir } = {}) {
  const port = await freePort();
  const child = spawn(
    `${repoRoot}/node_modules/.bin/vite`,
    ['preview', '--bypass-lock', '--host', '127.0.0.1', '--port', String(port), '--strictPort', ...(outDir ? ['--outDir', outDir] : [])],
    { cwd: repoRoot, stdio: ['ignore', 'pipe', 'inherit'] },
  );
  child.stdout.resume();
  const origin = `http://127.0.0.1:${port}`;
  try {
    await waitForHttp(`${origin}/`, child);
  } catch (error) {
    child.kill('SIGTERM');
    throw error;
  }
  return {
    origin,
    async stop() {
      if (child.exitCode !== null) return;
      child.kill('SIGTERM');
      await once(child, 'exit');
    },
  };
}

/** How long a page may take to load: the suites run side by side, and a small machine gets slow. */
const NAVIGATION_TIMEOUT_MS = 120_000;
/**
 * How long an action or a wait for an element may take unless a test asks for longer: long enough
 * for a two-core machine running other suites beside this one.
 */
export const WAIT_FLOOR_MS = 90_000;

/** Gives every context of `browser` (also those behind `newPage`) the suites' time limits. */
export function withTestTimeouts(browser) {
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async (options) => {
    const context = await newContext(options);
    context.setDefaultNavigationTimeout(NAVIGATION_TIMEOUT_MS);
    context.setDefaultTimeout(WAIT_FLOOR_MS);
    return context;
  };
  return browser;
}

/** Headless Chromium; playwright gives every launch a fresh profile folder. */
export async function launchChromium() {
  return withTestTimeouts(await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_FLAGS }));
}

/** Records console lines and uncaught errors of a page. */
export function recordConsole(page) {
  const lines = [];
  page.on('console', (message) => lines.push({ type: message.type(), text: message.text() }));
  page.on('pageerror', (error) => lines.push({ type: 'pageerror', text: String(error) }));
  return lines;
}

function run(command, args, options) {
  const child = spawn(command, args, { stdio: ['ignore', 'inherit', 'inherit'], ...options });
  return once(child, 'exit').then(([code]) => {
    if (code !== 0) throw new Error(`${command} ${args.join(' ')} exited with ${code}`);
  });
}

const CLOUD_START_MS = 180_000;

/**
 * `npm run serve` of the local cloud on a free port; its mail log lines are collected. The cloud's
 * git host keeps its repositories in a folder of this run's own (unless the suite named one), not in
 * the folder every cloud of this user shares by default: suites side by side, and `make run` before
 * them, would otherwise write into one another's repositories.
 */
export async function startCloud() {
  const port = await freePort();
  const ownGit = process.env.VEXLOR_GIT_ROOT ? null : mkdtempSync(join(tmpdir(), 'vexlor-e2e-git-'));
  const child = spawn('npm', ['run', '--silent', 'serve'], {
    cwd: `${repoRoot}/local-cloud`,
    env: { ...process.env, VEXLOR_CLOUD_PORT: String(port), ...(ownGit ? { VEXLOR_GIT_ROOT: join(ownGit, 'git') } : {}) },
    stdio: ['ignore', 'pipe', 'inherit'],
    detached: true,
  });
  const lines = [];
  const waiters = [];
  createInterface({ input: child.stdout }).on('line', (line) => {
    lines.push(line);
    for (const waiter of [...waiters]) waiter();
  });
  const waitForLine = (pattern, timeoutMs = 30_000) =>
    new Promise((resolve, reject) => {
      const check = () => {
        const match = lines.map((line) => pattern.exec(line)).find(Boolean);
        if (!match) return false;
        waiters.splice(waiters.indexOf(check), 1);
        clearTimeout(timer);
        resolve(match);
        return true;
      };
      const timer = setTimeout(() => {
        waiters.splice(waiters.indexOf(check), 1);
        reject(new Error(`no line matching ${pattern} within ${timeoutMs} ms`));
      }, timeoutMs);
      waiters.push(check);
      check();
    });
  const exited = once(child, 'exit');
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      process.kill(-child.pid, 'SIGTERM');
      await exited;
    }
    if (ownGit) rmSync(ownGit, { recursive: true, force: true });
  };
  try {
    // The database starts in WebAssembly and loads the schema and demo data:
    // on a small machine busy with a compiler that takes a while.
    await Promise.race([
      waitForLine(/\[local-cloud\] listening on/, CLOUD_START_MS),
      exited.then(([code]) => Promise.reject(new Error(`the local cloud exited with ${code}`))),
    ]);
  } catch (error) {
    // A cloud left running keeps its pipe open and the test process alive.
    await stop();
    throw error;
  }
  return { url: `http://127.0.0.1:${port}`, pid: child.pid, waitForLine, stop };
}

/**
 * Builds the page into `outDir` with the given build settings (the cloud's
 * address), with the app's Vite configuration or `configFile`.
 */
export function buildPage(outDir, env, configFile) {
  if (!configFile && Object.keys(env).join() === 'VITE_SUPABASE_URL' && process.env.VEXLOR_DIST_BUILT === '1') {
    relocateBuild(outDir, env.VITE_SUPABASE_URL);
    checkContentPolicy(outDir);
    return Promise.resolve();
  }
  const config = configFile ? ['--config', configFile] : [];
  // Each suite builds into a folder of its own and serves it on a port of its
  // own, so suites may run side by side: Vite's one-build-per-project lock
  // is only in the way.
  return run(`${repoRoot}/node_modules/.bin/vite`, ['build', '--bypass-lock', ...config, '--outDir', outDir, '--logLevel', 'warn'], {
    cwd: repoRoot,
    env: { ...process.env, ...env },
  }).then(() => checkContentPolicy(outDir));
}

/** Every page a suite loads carries the app's Content-Security-Policy. */
function checkContentPolicy(outDir) {
  assert.match(readFileSync(`${outDir}/index.html`, 'utf8'), /<meta http-equiv="Content-Security-Policy" content="default-src 'self';[^"]+"/);
}

/** The address a build without settings talks to (web/app/cloud/config.ts). */
const DEFAULT_CLOUD = new URL('http://127.0.0.1:54321');

/**
 * The run's own build (dist/, made once by the front-end build before the suites start) for a
 * cloud at `cloudUrl`: a build with that address differs from it only where the default address
 * stands (the client's setting and the page's policy), so a copy with the address replaced is that
 * build, without building the app again for every suite.
 */
function relocateBuild(outDir, cloudUrl) {
  const dist = `${repoRoot}/dist`;
  if (!existsSync(`${dist}/index.html`)) throw new Error('dist/ is not built (npm run build)');
  const to = new URL(cloudUrl);
  rmSync(outDir, { recursive: true, force: true });
  cpSync(dist, outDir, { recursive: true });
  const from = `//${DEFAULT_CLOUD.host}`;
  let replaced = 0;
  for (const name of readdirSync(outDir, { recursive: true })) {
    if (!/\.(js|html)$/.test(name)) continue;
    const file = `${outDir}/${name}`;
    const text = readFileSync(file, 'utf8');
    if (!text.includes(from)) continue;
    writeFileSync(file, text.replaceAll(from, `//${to.host}`));
    replaced++;
  }
  if (replaced === 0) throw new Error(`the build in dist/ names no ${DEFAULT_CLOUD.host}: it was made with other settings`);
  const chunkMap = `${repoRoot}/build/web-chunks.json`;
  if (existsSync(chunkMap)) cpSync(chunkMap, `${outDir}.web-chunks.json`);
}

/**
 * The local cloud on a free port, the page built against it and served by
 * `vite preview`, and a browser; `stop` ends all three.
 */
export async function startCloudPage(outDir, { configFile } = {}) {
  const setup = {};
  setup.stop = async () => {
    await setup.browser?.close();
    await setup.preview?.stop();
    await setup.cloud?.stop();
  };
  try {
    setup.cloud = await startCloud();
    await buildPage(outDir, { VITE_SUPABASE_URL: setup.cloud.url }, configFile);
    setup.preview = await startPreview({ outDir });
    setup.browser = await launchChromium();
  } catch (error) {
    await setup.stop();
    throw error;
  }
  return setup;
}

const enCatalog = JSON.parse(readFileSync(`${repoRoot}/web/i18n/web/en.json`, 'utf8'));

/** Signs the demo user in on the (English) welcome screen the page shows, and waits for the app shell. */
export async function signInAsDemo(page) {
  await page.locator('[data-slot="sign-in-screen"]').waitFor();
  await page.getByLabel(enCatalog.Auth.emailLabel).fill('demo@vexlor.local');
  await page.getByLabel(enCatalog.Auth.passwordLabel, { exact: true }).fill('vexlor-demo');
  await page.locator('form').getByRole('button', { name: enCatalog.Auth.signIn }).click();
  await page.locator('[data-slot="app-shell"]').waitFor();
}

/** Waits until the first element of `locator` holds exactly `text`. */
export async function expectText(locator, text) {
  await locator.filter({ hasText: text }).first().waitFor();
  assert.equal((await locator.first().textContent())?.trim(), text);
}

/**
 * Polls `check` every 100 ms until it answers something truthy, which it returns; fails after the
 * timeout, naming `what` (a text, or a function giving one at that moment).
 */
export async function waitUntil(check, what, timeoutMs = WAIT_FLOOR_MS) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${typeof what === 'function' ? what() : what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}
