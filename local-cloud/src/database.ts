import { PGlite } from '@electric-sql/pglite';
import { createHash } from 'node:crypto';
import { mkdir, readdir, readFile, rename, rm, stat, utimes, writeFile } from 'node:fs/promises';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Db } from './db.js';
import { seedDocuments } from './docs/seed.js';

// Resolved from this file's path (not `new URL(…, import.meta.url)`, which the bundler of the web tests rewrites).
const cloudDir = join(dirname(fileURLToPath(import.meta.url)), '..');
const schemaDir = join(cloudDir, 'schema');

export interface OpenOptions {
  /** A data folder of its own (kept between starts); in memory when absent. */
  dataDir?: string;
  /** The demo data: the seed files and the seeded repositories' documents. */
  seed?: boolean;
  /** More SQL run after the schema and the seed (test fixtures). */
  extraSql?: string[];
}

/**
 * Opens a database with every schema file applied (and the demo data when asked). A fresh database
 * starts from a saved copy of the same state when one was made before: replaying the schema and the
 * seed takes seconds, loading the copy a fraction of that. A kept data folder that already holds a
 * database only gets the schema files it has not seen yet.
 */
export async function openDatabase(options: OpenOptions = {}): Promise<Db> {
  const seed = options.seed ?? false;
  const extraSql = options.extraSql ?? [];
  if (options.dataDir && (await exists(join(options.dataDir, 'PG_VERSION')))) {
    const db = await PGlite.create(options.dataDir);
    await applySchema(db, seed);
    return db;
  }
  return openFromSnapshot(await stateKey(seed, extraSql), options.dataDir, async () => {
    const db = await PGlite.create(options.dataDir);
    await applySchema(db, seed);
    for (const sql of extraSql) await db.exec(sql);
    return db;
  });
}

/**
 * Applies the schema files (and the seed when asked) that this database has not seen yet, in name order,
 * so a kept data folder picks up the tables of later features.
 */
export async function applySchema(db: Db, seed: boolean): Promise<void> {
  await db.exec(`create schema if not exists local_cloud;
    create table if not exists local_cloud.applied_files (file text primary key, applied_at timestamptz not null default now())`);
  const done = new Set((await db.query<{ file: string }>(`select file from local_cloud.applied_files`)).rows.map((r) => r.file));
  const files = (await readdir(schemaDir)).filter((f) => f.endsWith('.sql') && (seed || !f.startsWith('seed'))).sort();
  for (const file of files.filter((f) => !done.has(f))) {
    try {
      await db.transaction(async (tx) => {
        await tx.exec(await readFile(join(schemaDir, file), 'utf8'));
        await tx.query(`insert into local_cloud.applied_files (file) values ($1)`, [file]);
      });
    } catch (err) {
      throw new Error(`schema ${file}: ${(err as Error).message}`);
    }
  }
  // Demo documents come from the seed folders of the repositories rather than from SQL.
  if (seed) await seedDocuments(db);
}

// ---------------------------------------------------------------------------------------------------
// Saved states: the data folder of a freshly built database, as PGlite dumps it, in a cache folder
// (VEXLOR_CLOUD_CACHE_DIR, else local-cloud/.cache). A state's name is a digest of everything that
// decides its contents: the schema and seed files, the seed repositories, the cloud's own sources,
// the database engine's version and the extra SQL. Any change there names a new state, built anew
// the first time it is asked for; so a saved state is never out of date.

/** Saved states other than the one just made are removed once they have not been used for this long. */
const STALE_STATE_MS = 7 * 24 * 3600_000;
/** A builder that has held the lock this long without finishing is taken to have died. */
const STALE_LOCK_MS = 10 * 60_000;

function cacheDir(): string {
  return process.env.VEXLOR_CLOUD_CACHE_DIR || join(cloudDir, '.cache');
}

async function exists(path: string): Promise<boolean> {
  return stat(path).then(() => true, () => false);
}

async function filesUnder(root: string): Promise<string[]> {
  const entries = await readdir(root, { withFileTypes: true, recursive: true }).catch(() => []);
  return entries
    .filter((e) => e.isFile())
    .map((e) => join(e.parentPath, e.name))
    .sort();
}

let sourcesDigest: Promise<string> | null = null;

/** The digest of the files a saved state is made from (read once per process). */
function digestSources(): Promise<string> {
  sourcesDigest ??= (async () => {
    const hash = createHash('sha256');
    const engine = join(cloudDir, 'node_modules', '@electric-sql', 'pglite', 'package.json');
    const roots = [schemaDir, join(cloudDir, 'seed-repos'), join(cloudDir, 'src')];
    const files = [engine, ...(await Promise.all(roots.map(filesUnder))).flat()];
    for (const file of files) {
      const content = await readFile(file).catch(() => null);
      if (!content) continue;
      hash.update(relative(cloudDir, file)).update('\0').update(String(content.length)).update('\0').update(content);
    }
    return hash.digest('hex');
  })();
  return sourcesDigest;
}

async function stateKey(seed: boolean, extraSql: string[]): Promise<string> {
  const hash = createHash('sha256').update(await digestSources()).update(seed ? 'seed' : 'schema');
  for (const sql of extraSql) hash.update('\0').update(sql);
  return hash.digest('hex').slice(0, 24);
}

/**
 * A database in the saved state `key`, in `dataDir` or in memory. When the state is not saved yet,
 * `build` makes it and it is saved for next time; a process that finds another building the same
 * state waits for it rather than building it twice.
 */
async function openFromSnapshot(key: string, dataDir: string | undefined, build: () => Promise<Db>): Promise<Db> {
  const dir = cacheDir();
  const file = join(dir, `state-${key}.tar`);
  const lock = `${file}.lock`;
  for (;;) {
    const saved = await readFile(file).catch(() => null);
    if (saved) {
      const now = new Date();
      await utimes(file, now, now).catch(() => undefined);
      const db = await PGlite.create({ dataDir, loadDataDir: new Blob([saved]) });
      await bringTimesForward(db);
      return db;
    }
    await mkdir(dir, { recursive: true });
    const locked = await mkdir(lock).then(() => true, () => false);
    if (locked) {
      try {
        const db = await build();
        await db.exec(`create table if not exists local_cloud.saved_state (made_at timestamptz not null);
          delete from local_cloud.saved_state; insert into local_cloud.saved_state values (now())`);
        const tar = await db.dumpDataDir('none');
        const tmp = `${file}.${process.pid}.tmp`;
        await writeFile(tmp, new Uint8Array(await tar.arrayBuffer()));
        await rename(tmp, file);
        await removeStaleStates(dir, file);
        return db;
      } finally {
        await rm(lock, { recursive: true, force: true });
      }
    }
    const held = await stat(lock).catch(() => null);
    if (held && Date.now() - held.mtimeMs > STALE_LOCK_MS) await rm(lock, { recursive: true, force: true });
    await new Promise((r) => setTimeout(r, 100));
  }
}

/**
 * Moves every date and time of a loaded state forward by the time since the state was made, so the
 * data reads as if the schema and seed had run just now: the demo data's "2 minutes ago", a token's
 * expiry, today's sprint stay what they were when made. Triggers are off meanwhile: nothing happens,
 * the rows only move in time together.
 */
async function bringTimesForward(db: Db): Promise<void> {
  await db.exec(`do $$
    declare
      made timestamptz := (select made_at from local_cloud.saved_state limit 1);
      shift interval := now() - made;
      days integer := current_date - made::date;
      t record;
    begin
      if made is null or shift <= interval '0' then return; end if;
      set local session_replication_role = replica;
      for t in
        select c.table_schema, c.table_name,
          string_agg(format('%I = %I + %s', c.column_name, c.column_name,
            case when c.data_type = 'date' then days::text else quote_literal(shift) || '::interval' end), ', ') as sets
        from information_schema.columns c
        join information_schema.tables tb on tb.table_schema = c.table_schema and tb.table_name = c.table_name
        where tb.table_type = 'BASE TABLE' and c.is_generated = 'NEVER'
          and c.table_schema not in ('pg_catalog', 'information_schema')
          and c.data_type in ('timestamp with time zone', 'timestamp without time zone', 'date')
        group by c.table_schema, c.table_name
      loop
        execute format('update %I.%I set %s', t.table_schema, t.table_name, t.sets);
      end loop;
    end $$`);
}

async function removeStaleStates(dir: string, keep: string): Promise<void> {
  for (const name of await readdir(dir).catch(() => [])) {
    const path = join(dir, name);
    if (path === keep || !/^state-.*\.tar$/.test(name)) continue;
    const info = await stat(path).catch(() => null);
    if (info && Date.now() - info.mtimeMs > STALE_STATE_MS) await rm(path, { force: true });
  }
}
