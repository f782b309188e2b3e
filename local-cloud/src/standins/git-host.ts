import { execFile } from 'node:child_process';
import { cp, mkdir, mkdtemp, readFile, realpath, rename, rm, stat, writeFile } from 'node:fs/promises';
import { homedir, tmpdir, userInfo } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import type { Db } from '../db.js';

// Stand-in for the git hosting provider: one bare repository per hosted repository under a git root,
// at {root}/{owner}/{name}.git, and a git configuration that rewrites the hosted owners' GitHub
// addresses to it. Only the local cloud serves it; an app pointed at a real cloud never sees it.

const run = promisify(execFile);

export interface HostedRepository {
  owner: string;
  name: string;
  defaultBranch: string;
}

export interface GitHostOptions {
  /** Folder of the bare repositories. */
  root: string;
  /** Where the git configuration for the app is written. */
  configPath: string;
  /** Folder of seed contents, `{seedDir}/{owner}/{name}/`; repositories without one get a README. */
  seedDir?: string;
  /** Environment to find the user's own global git configuration in (default: this process's). */
  env?: NodeJS.ProcessEnv;
}

// Resolved from this file's path (not `new URL(…, import.meta.url)`, which the bundler of the web tests rewrites).
export const SEED_REPOS_DIR = resolve(dirname(fileURLToPath(import.meta.url)), '../../seed-repos');

/** The git root `serve` uses unless `VEXLOR_GIT_ROOT` names one. */
export function defaultGitRoot(): string {
  return join(tmpdir(), `vexlor-local-cloud-${userInfo().uid}`, 'git');
}

/** The configuration file's default place: inside the root, where no owner folder can be named so. */
export function defaultGitConfigPath(root: string): string {
  return join(root, '.gitconfig-local-cloud');
}

const NAME = /^[A-Za-z0-9][A-Za-z0-9._-]*$/;
const BRANCH = /^[A-Za-z0-9][A-Za-z0-9._/-]*$/;

function checkRepository(repo: HostedRepository): void {
  if (!NAME.test(repo.owner) || !NAME.test(repo.name)) throw new Error(`invalid repository name: ${repo.owner}/${repo.name}`);
  if (!BRANCH.test(repo.defaultBranch) || repo.defaultBranch.includes('..') || repo.defaultBranch.endsWith('.lock')) {
    throw new Error(`invalid branch name: ${repo.defaultBranch}`);
  }
}

/** The repositories of the database (the seeded ones on a fresh start). */
export async function seededRepositories(db: Db): Promise<HostedRepository[]> {
  const res = await db.query<{ owner: string; name: string; default_branch: string }>(
    `select distinct owner, name, default_branch from public.repository where owner is not null order by owner, name`);
  return res.rows.map((r) => ({ owner: r.owner, name: r.name, defaultBranch: r.default_branch }));
}

/** Git with nothing of the user's or the caller's configuration, and fixed authorship. */
function seedEnv(): NodeJS.ProcessEnv {
  const env: NodeJS.ProcessEnv = {};
  for (const [k, v] of Object.entries(process.env)) if (!k.startsWith('GIT_')) env[k] = v;
  return {
    ...env,
    GIT_CONFIG_NOSYSTEM: '1',
    GIT_CONFIG_GLOBAL: '/dev/null',
    GIT_TERMINAL_PROMPT: '0',
    GIT_AUTHOR_NAME: 'Vexlor Demo',
    GIT_AUTHOR_EMAIL: 'demo@vexlor.local',
    GIT_AUTHOR_DATE: '2026-01-05T09:00:00Z',
    GIT_COMMITTER_NAME: 'Vexlor Demo',
    GIT_COMMITTER_EMAIL: 'demo@vexlor.local',
    GIT_COMMITTER_DATE: '2026-01-05T09:00:00Z',
  };
}

async function git(args: string[], cwd?: string): Promise<string> {
  const { stdout } = await run('git', args, { cwd, env: seedEnv(), maxBuffer: 16 * 1024 * 1024 });
  return stdout;
}

async function exists(path: string): Promise<boolean> {
  return stat(path).then(() => true, () => false);
}

/** A value for a git configuration file, quoted. */
function quote(value: string): string {
  if (/[\n\r\0]/.test(value)) throw new Error('a git configuration value cannot hold a line break');
  return `"${value.replace(/\\/g, '\\\\').replace(/"/g, '\\"')}"`;
}

/**
 * The user's own global configuration files, in the order git reads them: `GIT_CONFIG_GLOBAL` when
 * set, else the XDG file and `~/.gitconfig` (those that exist).
 */
export async function userGlobalConfigs(env: NodeJS.ProcessEnv): Promise<string[]> {
  const home = env.HOME || homedir();
  const candidates = env.GIT_CONFIG_GLOBAL
    ? [env.GIT_CONFIG_GLOBAL]
    : [join(env.XDG_CONFIG_HOME || join(home, '.config'), 'git', 'config'), join(home, '.gitconfig')];
  const found: string[] = [];
  for (const c of candidates) {
    const real = await realpath(c).catch(() => null);
    if (real && (await stat(real)).isFile()) found.push(real);
  }
  return found;
}

/** The text of the generated configuration. */
export function gitConfigText(root: string, owners: string[], includes: string[]): string {
  const lines = ['# Written by the local cloud: the seeded owners\' GitHub addresses lead to its git host.'];
  for (const path of includes) lines.push('[include]', `\tpath = ${quote(path)}`);
  for (const owner of owners) {
    lines.push(`[url ${quote(`file://${resolve(root, owner)}/`)}]`, `\tinsteadOf = ${quote(`https://github.com/${owner}/`)}`);
  }
  return lines.join('\n') + '\n';
}

export class GitHost {
  private owners = new Set<string>();

  private constructor(readonly root: string, readonly configPath: string, private seedDir: string, private env: NodeJS.ProcessEnv) {}

  /** Creates the missing repositories and writes the configuration; existing repositories are kept as they are. */
  static async start(options: GitHostOptions, repositories: HostedRepository[]): Promise<GitHost> {
    const root = resolve(options.root);
    await mkdir(root, { recursive: true });
    const host = new GitHost(root, resolve(options.configPath), options.seedDir ?? SEED_REPOS_DIR, options.env ?? process.env);
    for (const repo of repositories) await host.addRepository(repo);
    await host.writeConfig();
    return host;
  }

  /** The bare repository of a hosted repository. */
  repositoryPath(owner: string, name: string): string {
    return join(this.root, owner, `${name}.git`);
  }

  /** Hosts one more repository (created from its seed folder when it is new) and rewrites the configuration. */
  async ensureRepository(repo: HostedRepository): Promise<string> {
    const path = await this.addRepository(repo);
    await this.writeConfig();
    return path;
  }

  private async addRepository(repo: HostedRepository): Promise<string> {
    checkRepository(repo);
    const target = this.repositoryPath(repo.owner, repo.name);
    this.owners.add(repo.owner);
    if (await exists(join(target, 'HEAD'))) return target;
    const ownerDir = join(this.root, repo.owner);
    await mkdir(ownerDir, { recursive: true });
    // Built beside its place and moved in whole, so a start that stops half-way leaves no half repository.
    const scratch = await mkdtemp(join(ownerDir, `.seed-${repo.name}-`));
    try {
      const bare = join(scratch, 'bare.git');
      const work = join(scratch, 'work');
      await git(['init', '--quiet', '--bare', `--initial-branch=${repo.defaultBranch}`, bare]);
      await git(['init', '--quiet', `--initial-branch=${repo.defaultBranch}`, work]);
      const seed = join(this.seedDir, repo.owner, repo.name);
      if (await exists(seed)) await cp(seed, work, { recursive: true });
      else await writeFile(join(work, 'README.md'), `# ${repo.name}\n`);
      await git(['add', '--all'], work);
      await git(['commit', '--quiet', '--no-verify', '--message', `Seed ${repo.owner}/${repo.name}`], work);
      await git(['push', '--quiet', bare, `HEAD:refs/heads/${repo.defaultBranch}`], work);
      try {
        await rename(bare, target);
      } catch (e) {
        // Another start got there first.
        if (!(await exists(join(target, 'HEAD')))) throw e;
      }
    } finally {
      await rm(scratch, { recursive: true, force: true });
    }
    return target;
  }

  /** Writes the configuration the app is started with (`GIT_CONFIG_GLOBAL`). */
  async writeConfig(): Promise<void> {
    const own = await realpath(this.configPath).catch(() => this.configPath);
    const includes = (await userGlobalConfigs(this.env)).filter((p) => p !== own);
    const text = gitConfigText(this.root, [...this.owners].sort(), includes);
    if ((await readFile(this.configPath, 'utf8').catch(() => null)) === text) return;
    const dir = resolve(this.configPath, '..');
    await mkdir(dir, { recursive: true });
    const tmp = join(dir, `.gitconfig-${process.pid}-${Date.now()}.tmp`);
    await writeFile(tmp, text);
    await rename(tmp, this.configPath);
  }
}
