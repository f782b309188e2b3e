import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

// `npm run serve` as a child process, its output and errors in one stream as a terminal shows them.

let dir: string;
beforeAll(async () => {
  dir = await mkdtemp(join(tmpdir(), 'vexlor-serve-test-'));
});
afterAll(() => rm(dir, { recursive: true, force: true }));

/** Starts the server, collects its lines until one matches `last`, then stops it. */
async function serveLines(secret: string | null, last: RegExp): Promise<string[]> {
  const env: NodeJS.ProcessEnv = { ...process.env, VEXLOR_CLOUD_PORT: '0', VEXLOR_GIT_ROOT: join(dir, 'git'), VEXLOR_GIT_CONFIG: join(dir, 'gitconfig') };
  delete env.VEXLOR_CLOUD_JWT_SECRET;
  if (secret !== null) env.VEXLOR_CLOUD_JWT_SECRET = secret;
  const child = spawn('sh', ['-c', 'exec node_modules/.bin/tsx src/serve.ts 2>&1'], {
    cwd: new URL('..', import.meta.url).pathname,
    env,
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const exited = once(child, 'exit');
  const lines: string[] = [];
  try {
    for await (const line of createInterface({ input: child.stdout! })) {
      lines.push(line);
      if (last.test(line)) break;
    }
  } finally {
    child.kill('SIGTERM');
    await exited;
  }
  return lines;
}

describe('serve', () => {
  it('warns on its first line when it runs with the published default secret', async () => {
    const lines = await serveLines(null, /./);
    expect(lines).toHaveLength(1);
    expect(lines[0]).toMatch(/^\[local-cloud\] WARNING: running with the published default JWT secret/);
  }, 180_000);

  it('starts without the warning with a secret of its own', async () => {
    // Its first line is the git host's, which comes once the database is open.
    const lines = await serveLines('a-secret-of-this-machine-only-0123456789', /./);
    expect(lines).toHaveLength(1);
    expect(lines[0]).toMatch(/^\[local-cloud\] git host in /);
  }, 180_000);
});
