import { readdir, readFile, stat } from 'node:fs/promises';
import { join } from 'node:path';
import type { Db } from '../db.js';
import { SEED_REPOS_DIR } from '../standins/git-host.js';
import { commitChanges, type Change } from './store.js';

// The demo documents: the files under docs/ of each seeded docs repository's folder in seed-repos/,
// the same folder the git host stand-in seeds its repositories from. One commit per repository, with
// the git host's seed author, message and date.

const SEED_DATE = new Date('2026-01-05T09:00:00Z');

async function filesUnder(root: string, rel = ''): Promise<string[]> {
  const out: string[] = [];
  for (const entry of await readdir(join(root, rel), { withFileTypes: true })) {
    const path = rel ? `${rel}/${entry.name}` : entry.name;
    if (entry.isDirectory()) out.push(...(await filesUnder(root, path)));
    else if (entry.isFile()) out.push(path);
  }
  return out.sort();
}

/** Loads the seed documents of every docs repository that has none yet. */
export async function seedDocuments(db: Db, seedDir: string = SEED_REPOS_DIR): Promise<void> {
  const repos = await db.query<{ id: string; project_id: string; owner: string; name: string }>(
    `select r.id, r.project_id, r.owner, r.name from public.repository r
     where r.is_docs and r.project_id is not null and r.owner is not null
       and not exists (select 1 from public.doc_commit c where c.repository_id = r.id)
     order by r.owner, r.name`);
  for (const repo of repos.rows) {
    const root = join(seedDir, repo.owner, repo.name);
    if (!(await stat(join(root, 'docs')).catch(() => null))?.isDirectory()) continue;
    const changes: Change[] = [];
    for (const path of await filesUnder(root, 'docs')) {
      changes.push({ path, content: new Uint8Array(await readFile(join(root, path))) });
    }
    if (!changes.length) continue;
    await db.transaction((tx) =>
      commitChanges(tx, {
        projectId: repo.project_id,
        repositoryId: repo.id,
        message: `Seed ${repo.owner}/${repo.name}`,
        authorName: 'Vexlor Demo',
        authorEmail: 'demo@vexlor.local',
        date: SEED_DATE,
        changes,
      }));
  }
}
