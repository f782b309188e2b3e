import { execFile } from 'node:child_process';
import { watch, type FSWatcher } from 'node:fs';
import { chmod, cp, mkdir, mkdtemp, readdir, readFile, realpath, rename, rm, stat, unlink, writeFile } from 'node:fs/promises';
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

export interface HostedFile {
  /** The git blob id. */
  sha: string;
  content: Uint8Array;
  authorName: string;
  authorEmail: string;
  authoredAt: Date;
}

/** One ref a push changed; a sha of forty zeros is "none" (a new or deleted ref). */
export interface RefUpdate {
  oldSha: string;
  newSha: string;
  ref: string;
}

/** What one push to a hosted repository changed, as its receiving side reports it. */
export interface HostedPush {
  owner: string;
  name: string;
  updates: RefUpdate[];
}

/** A commit a push brought, oldest first in the lists answered. */
export interface PushedCommit {
  sha: string;
  authorName: string;
  authorEmail: string;
  authoredAt: string;
  message: string;
}

export const NO_SHA = '0'.repeat(40);

// The receiving side of every hosted repository drops a note of each push in the spool folder
// (the repository's folder, then "old new ref" lines); the host reads and removes the notes.
const PUSH_SPOOL = '.pushes';
const POST_RECEIVE = `#!/bin/sh
# Written by the local cloud's git host: leaves a note of this push for the host to read.
spool="$(dirname "$(dirname "$(pwd)")")/${PUSH_SPOOL}"
mkdir -p "$spool" || exit 0
note="$spool/$(date +%s%N)-$$"
{ pwd; cat; } > "$note.tmp" && mv "$note.tmp" "$note"
exit 0
`;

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

/** Makes a bare repository note its pushes in the host's spool folder. */
async function installHook(bare: string): Promise<void> {
  const hook = join(bare, 'hooks', 'post-receive');
  if ((await readFile(hook, 'utf8').catch(() => null)) === POST_RECEIVE) return;
  await mkdir(join(bare, 'hooks'), { recursive: true });
  await writeFile(hook, POST_RECEIVE);
  await chmod(hook, 0o755);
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

/** Who commits when the user's own git configuration names nobody. */
export const FALLBACK_IDENTITY = { name: 'Vexlor Demo', email: 'demo@vexlor.local' } as const;

/** The text of the generated configuration. */
export function gitConfigText(root: string, owners: string[], includes: string[]): string {
  const lines = [
    '# Written by the local cloud: the seeded owners\' GitHub addresses lead to its git host.',
    '# An identity for commits on a machine whose own configuration (included below, so it wins) has none.',
    '[user]',
    `\tname = ${quote(FALLBACK_IDENTITY.name)}`,
    `\temail = ${quote(FALLBACK_IDENTITY.email)}`,
  ];
  for (const path of includes) lines.push('[include]', `\tpath = ${quote(path)}`);
  for (const owner of owners) {
    lines.push(`[url ${quote(`file://${resolve(root, owner)}/`)}]`, `\tinsteadOf = ${quote(`https://github.com/${owner}/`)}`);
  }
  return lines.join('\n') + '\n';
}

export class GitHost {
  private owners = new Set<string>();

  /** The root with its links resolved, as a hook may report its folder. */
  private realRoot: string;

  private constructor(readonly root: string, readonly configPath: string, private seedDir: string, private env: NodeJS.ProcessEnv) {
    this.realRoot = root;
  }

  /** Creates the missing repositories and writes the configuration; existing repositories are kept as they are. */
  static async start(options: GitHostOptions, repositories: HostedRepository[]): Promise<GitHost> {
    const root = resolve(options.root);
    await mkdir(root, { recursive: true });
    const host = new GitHost(root, resolve(options.configPath), options.seedDir ?? SEED_REPOS_DIR, options.env ?? process.env);
    host.realRoot = await realpath(root);
    await Promise.all(repositories.map((repo) => host.addRepository(repo)));
    await host.writeConfig();
    return host;
  }

  /** The bare repository of a hosted repository. */
  repositoryPath(owner: string, name: string): string {
    return join(this.root, owner, `${name}.git`);
  }

  /**
   * Calls `listener` for every push to a hosted repository from now on, and for those noted while
   * nobody listened; each note is removed once its listener settled. Answers a function that stops.
   */
  onPush(listener: (push: HostedPush) => Promise<void>): () => void {
    const spool = join(this.root, PUSH_SPOOL);
    let stopped = false;
    let draining: Promise<void> = Promise.resolve();
    const drain = () => {
      draining = draining.then(async () => {
        if (stopped) return;
        const names = (await readdir(spool).catch(() => [] as string[])).filter((n) => !n.endsWith('.tmp')).sort();
        for (const name of names) {
          if (stopped) return;
          const file = join(spool, name);
          const text = await readFile(file, 'utf8').catch(() => null);
          if (text === null) continue;
          const push = this.parsePushNote(text);
          if (push) await listener(push).catch((e) => console.error('[local-cloud] a push to the git host was not mirrored:', e));
          await unlink(file).catch(() => {});
        }
      });
    };
    let watcher: FSWatcher | null = null;
    void mkdir(spool, { recursive: true }).then(() => {
      if (stopped) return;
      watcher = watch(spool, () => drain());
      drain();
    }, (e) => console.error('[local-cloud] pushes to the git host cannot be followed:', e));
    return () => {
      stopped = true;
      watcher?.close();
    };
  }

  private parsePushNote(text: string): HostedPush | null {
    const [dir = '', ...lines] = text.split('\n');
    const base = [this.root, this.realRoot].find((root) => dir.startsWith(`${root}/`));
    const rel = base ? dir.slice(base.length + 1).split('/') : [];
    if (rel.length !== 2 || !rel[1].endsWith('.git')) return null;
    const updates = lines
      .map((line) => line.trim().split(' '))
      .filter((parts): parts is [string, string, string] => parts.length === 3 && /^[0-9a-f]{40}$/.test(parts[0]) && /^[0-9a-f]{40}$/.test(parts[1]))
      .map(([oldSha, newSha, ref]) => ({ oldSha, newSha, ref }));
    return { owner: rel[0], name: rel[1].slice(0, -'.git'.length), updates };
  }

  /**
   * The commits a ref update brought, oldest first: those after the old tip, or for a new ref
   * those no other ref of the repository already had.
   */
  async pushedCommits(push: HostedPush, update: RefUpdate): Promise<PushedCommit[]> {
    if (update.newSha === NO_SHA) return [];
    const dir = this.repositoryPath(push.owner, push.name);
    const range = update.oldSha === NO_SHA ? [update.newSha, '--not', `--exclude=${update.ref}`, '--all'] : [`${update.oldSha}..${update.newSha}`];
    const out = await git(['--git-dir', dir, 'log', '--reverse', '--format=%H%x00%an%x00%ae%x00%aI%x00%B%x1e', ...range, '--']);
    return out
      .split('\x1e')
      .map((record) => record.replace(/^\n/, ''))
      .filter((record) => record !== '')
      .map((record) => {
        const [sha = '', authorName = '', authorEmail = '', authoredAt = '', message = ''] = record.split('\0');
        return { sha, authorName, authorEmail, authoredAt, message: message.trim() };
      });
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
    if (await exists(join(target, 'HEAD'))) {
      await installHook(target);
      return target;
    }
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
      await installHook(bare);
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

  /**
   * A file of a hosted repository's default branch as pushed there (by the desktop's vault sync or
   * anyone else): its blob id, bytes and last author; null when the branch or the file is missing.
   */
  async readFile(repo: HostedRepository, path: string): Promise<HostedFile | null> {
    checkRepository(repo);
    const dir = this.repositoryPath(repo.owner, repo.name);
    if (!(await exists(join(dir, 'HEAD')))) return null;
    const ref = `refs/heads/${repo.defaultBranch}`;
    const sha = (await git(['--git-dir', dir, 'rev-parse', '--verify', '--quiet', `${ref}:${path}`]).catch(() => '')).trim();
    if (!/^[0-9a-f]{40}$/.test(sha)) return null;
    const { stdout } = await run('git', ['--git-dir', dir, 'cat-file', 'blob', sha], {
      env: seedEnv(), encoding: 'buffer', maxBuffer: 64 * 1024 * 1024,
    });
    const [name = '', email = '', date = ''] = (await git(['--git-dir', dir, 'log', '-1', '--format=%an%x00%ae%x00%aI', ref, '--', path])).trim().split('\0');
    return { sha, content: new Uint8Array(stdout), authorName: name, authorEmail: email, authoredAt: date ? new Date(date) : new Date() };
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
