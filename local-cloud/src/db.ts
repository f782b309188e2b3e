import { PGlite, type Transaction } from '@electric-sql/pglite';
import { readdir, readFile } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';
import type { Claims } from './jwt.js';
import { seedDocuments } from './docs/seed.js';

export type Db = PGlite;
export type Tx = Transaction;

// Resolved from this file's path (not `new URL(…, import.meta.url)`, which the bundler of the web tests rewrites).
const schemaDir = join(dirname(fileURLToPath(import.meta.url)), '../schema');

/** Opens an in-memory database (or one under `dataDir`) with every schema file applied. */
export async function openDatabase(options: { dataDir?: string; seed?: boolean; extraSql?: string[] } = {}): Promise<Db> {
  const db = await PGlite.create(options.dataDir);
  await applySchema(db, options.seed ?? false);
  for (const sql of options.extraSql ?? []) await db.exec(sql);
  return db;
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

/** The caller of a request: the verified token's claims, or the anonymous role. */
export interface Caller {
  role: 'anon' | 'authenticated' | 'service_role';
  claims: Claims;
  userId: string | null;
}

export const ANON: Caller = { role: 'anon', claims: { role: 'anon' }, userId: null };
export const SERVICE: Caller = { role: 'service_role', claims: { role: 'service_role' }, userId: null };

export function callerFromClaims(claims: Claims): Caller {
  const role = claims.role === 'authenticated' || claims.role === 'service_role' ? claims.role : 'anon';
  const userId = role === 'authenticated' && typeof claims.sub === 'string' ? claims.sub : null;
  return { role, claims, userId };
}

/**
 * Runs `fn` in one transaction as the caller: the database role switches to the caller's and
 * the claims become visible to `auth.uid()`, so row-level security decides what the work sees.
 */
export async function asCaller<T>(db: Db, caller: Caller, fn: (tx: Tx) => Promise<T>): Promise<T> {
  return db.transaction(async (tx) => {
    await tx.query(`select set_config('request.jwt.claims', $1, true), set_config('role', $2, true)`, [
      JSON.stringify(caller.claims),
      caller.role === 'service_role' ? 'postgres' : caller.role,
    ]);
    return fn(tx);
  });
}
