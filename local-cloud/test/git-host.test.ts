import { execFile } from 'node:child_process';
import { mkdir, mkdtemp, readFile, readdir, rm, stat, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { GitHost, SEED_REPOS_DIR, seededRepositories, type HostedRepository } from '../src/standins/git-host.js';
import { freshDb } from './support.js';

const run = promisify(execFile);

let dir: string;
let home: string;
let root: string;
let configPath: string;
let repos: HostedRepository[];
let host: GitHost;

/** Git as the app runs it: the generated configuration as its global one, https never allowed. */
async function git(args: string[], cwd?: string): Promise<string> {
  const env: NodeJS.ProcessEnv = {};
  for (const [k, v] of Object.entries(process.env)) if (!k.startsWith('GIT_')) env[k] = v;
  const { stdout } = await run('git', ['-c', 'protocol.https.allow=never', ...args], {
    cwd,
    env: { ...env, HOME: home, XDG_CONFIG_HOME: join(home, '.config'), GIT_CONFIG_NOSYSTEM: '1', GIT_CONFIG_GLOBAL: configPath, GIT_TERMINAL_PROMPT: '0' },
  });
  return stdout.trim();
}

async function files(base: string, sub = ''): Promise<string[]> {
  const out: string[] = [];
  for (const e of await readdir(join(base, sub), { withFileTypes: true })) {
    if (e.name === '.git') continue;
    const rel = sub ? `${sub}/${e.name}` : e.name;
    if (e.isDirectory()) out.push(...(await files(base, rel)));
    else out.push(rel);
  }
  return out.sort();
}

beforeAll(async () => {
  dir = await mkdtemp(join(tmpdir(), 'git-host-'));
  home = join(dir, 'home');
  root = join(dir, 'root');
  configPath = join(dir, 'run', 'gitconfig');
  await mkdir(home, { recursive: true });
  await writeFile(join(home, '.gitconfig'), '[user]\n\tname = Own Name\n\temail = own@example.test\n');
  const db = await freshDb();
  try {
    repos = await seededRepositories(db);
  } finally {
    await db.close();
  }
  host = await GitHost.start({ root, configPath, env: { HOME: home } }, repos);
});
afterAll(() => rm(dir, { recursive: true, force: true }));

describe('git host stand-in', () => {
  it('hosts every seeded repository from its seed folder', async () => {
    expect(repos.map((r) => `${r.owner}/${r.name}`)).toEqual(['vexlor-demo/demo-app', 'vexlor-demo/demo-docs']);
    for (const r of repos) {
      expect((await stat(join(SEED_REPOS_DIR, r.owner, r.name))).isDirectory()).toBe(true);
      expect(await readFile(join(root, r.owner, `${r.name}.git`, 'HEAD'), 'utf8')).toBe(`ref: refs/heads/${r.defaultBranch}\n`);
    }
  });

  it('clones the seeded owners\' GitHub addresses from the git host', async () => {
    const clone = join(dir, 'docs');
    await git(['clone', '--quiet', 'https://github.com/vexlor-demo/demo-docs.git', clone]);
    expect(await files(clone)).toEqual(await files(join(SEED_REPOS_DIR, 'vexlor-demo', 'demo-docs')));
    expect(await files(clone)).toContain('docs/welcome.md');
    expect(await readFile(join(clone, 'docs/welcome.md'), 'utf8')).toBe(
      await readFile(join(SEED_REPOS_DIR, 'vexlor-demo/demo-docs/docs/welcome.md'), 'utf8'));
    expect(await git(['log', '--format=%an <%ae>|%s'], clone)).toBe('Vexlor Demo <demo@vexlor.local>|Seed vexlor-demo/demo-docs');
    expect(await git(['branch', '--show-current'], clone)).toBe('main');
    // The address without ".git" leads to the same repository.
    expect(await git(['ls-remote', 'https://github.com/vexlor-demo/demo-app', 'refs/heads/main'])).toMatch(/^[0-9a-f]{40}\trefs\/heads\/main$/);

    // Only the seeded owners are rewritten.
    await git(['remote', 'add', 'elsewhere', 'https://github.com/someone-else/demo-docs.git'], clone);
    await git(['remote', 'add', 'lookalike', 'https://github.com/vexlor-demo-fork/demo-docs.git'], clone);
    expect(await git(['remote', 'get-url', 'origin'], clone)).toBe(`file://${root}/vexlor-demo/demo-docs.git`);
    expect(await git(['remote', 'get-url', 'elsewhere'], clone)).toBe('https://github.com/someone-else/demo-docs.git');
    expect(await git(['remote', 'get-url', 'lookalike'], clone)).toBe('https://github.com/vexlor-demo-fork/demo-docs.git');
  });

  it('keeps the user\'s own global configuration', async () => {
    expect(await git(['config', '--get', 'user.name'])).toBe('Own Name');
    expect(await readFile(configPath, 'utf8')).toContain(`path = "${join(home, '.gitconfig')}"`);
  });

  it('gives commits an identity when the user\'s own configuration has none', async () => {
    const bareHome = join(dir, 'bare-home');
    const ownless = join(dir, 'run', 'gitconfig-ownless');
    await mkdir(bareHome, { recursive: true });
    await GitHost.start({ root, configPath: ownless, env: { HOME: bareHome } }, repos);
    const env: NodeJS.ProcessEnv = {};
    for (const [k, v] of Object.entries(process.env)) if (!k.startsWith('GIT_')) env[k] = v;
    const plainGit = async (args: string[], cwd?: string) =>
      (await run('git', args, { cwd, env: { ...env, HOME: bareHome, XDG_CONFIG_HOME: join(bareHome, '.config'), GIT_CONFIG_NOSYSTEM: '1', GIT_CONFIG_GLOBAL: ownless } })).stdout.trim();
    const clone = join(dir, 'ownless-clone');
    await plainGit(['clone', '--quiet', 'https://github.com/vexlor-demo/demo-docs.git', clone]);
    await writeFile(join(clone, 'docs', 'ownless.md'), '# Ownless\n');
    await plainGit(['add', '-A'], clone);
    await plainGit(['commit', '--quiet', '-m', 'A commit without an own identity'], clone);
    expect(await plainGit(['log', '-1', '--format=%an <%ae>'], clone)).toBe('Vexlor Demo <demo@vexlor.local>');
  });

  it('keeps what was pushed when it starts again, and never includes its own file', async () => {
    const clone = join(dir, 'app');
    await git(['clone', '--quiet', 'https://github.com/vexlor-demo/demo-app.git', clone]);
    await writeFile(join(clone, 'NOTES.md'), '# Notes\n');
    await git(['add', 'NOTES.md'], clone);
    await git(['commit', '--quiet', '-m', 'Add notes'], clone);
    await git(['push', '--quiet', 'origin', 'main'], clone);
    const pushed = await git(['rev-parse', 'HEAD'], clone);

    // A start whose environment already names the generated file as the global configuration.
    await GitHost.start({ root, configPath, env: { HOME: home, GIT_CONFIG_GLOBAL: configPath } }, repos);
    expect(await git(['ls-remote', 'https://github.com/vexlor-demo/demo-app.git', 'refs/heads/main'])).toBe(`${pushed}\trefs/heads/main`);
    const text = await readFile(configPath, 'utf8');
    expect(text).not.toContain('[include]');
    expect(await git(['config', '--get-regexp', '^url\\.'])).toBe(`url.file://${root}/vexlor-demo/.insteadof https://github.com/vexlor-demo/`);
    await GitHost.start({ root, configPath, env: { HOME: home } }, repos);
  });

  it.each([
    [{ owner: '..', name: 'x', defaultBranch: 'main' }, /invalid repository name/],
    [{ owner: 'a/b', name: 'x', defaultBranch: 'main' }, /invalid repository name/],
    [{ owner: 'ok', name: '.hidden', defaultBranch: 'main' }, /invalid repository name/],
    [{ owner: 'ok', name: 'x', defaultBranch: '--upload-pack=evil' }, /invalid branch name/],
    [{ owner: 'ok', name: 'x', defaultBranch: 'a..b' }, /invalid branch name/],
  ])('refuses %j', async (repo, message) => {
    await expect(host.ensureRepository(repo)).rejects.toThrow(message);
  });

  it('hosts a repository added later, with a README when it has no seed folder', async () => {
    await host.ensureRepository({ owner: 'vexlor-labs', name: 'labs-notes', defaultBranch: 'trunk' });
    const clone = join(dir, 'labs');
    await git(['clone', '--quiet', 'https://github.com/vexlor-labs/labs-notes.git', clone]);
    expect(await files(clone)).toEqual(['README.md']);
    expect(await git(['branch', '--show-current'], clone)).toBe('trunk');
  });
});
