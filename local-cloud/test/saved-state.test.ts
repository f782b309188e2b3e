import { PGlite } from '@electric-sql/pglite';
import { mkdtemp, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { openDatabase } from '../src/database.js';

// A database opened afresh starts from the saved state of the same schema and seed; the saved
// state must read as if it had just been made.
const CLOCK_SQL = `create table public.clock_probe (id int primary key, at timestamptz not null default now(),
  day date not null default current_date, plain timestamp not null default localtimestamp);
  insert into public.clock_probe (id) values (1);`;

let cacheDir: string;
const saved = async () => (await readdir(cacheDir)).filter((f) => f.endsWith('.tar'));

beforeAll(async () => {
  cacheDir = await mkdtemp(join(tmpdir(), 'vexlor-saved-state-'));
  process.env.VEXLOR_CLOUD_CACHE_DIR = cacheDir;
});
afterAll(async () => {
  delete process.env.VEXLOR_CLOUD_CACHE_DIR;
  await rm(cacheDir, { recursive: true, force: true });
});

describe('saved database states', () => {
  it('saves a state once and opens later databases from it, each of its own', async () => {
    const first = await openDatabase({ extraSql: [CLOCK_SQL] });
    expect(await saved()).toHaveLength(1);
    await first.exec(`insert into public.clock_probe (id) values (2)`);
    const second = await openDatabase({ extraSql: [CLOCK_SQL] });
    expect((await second.query(`select id from public.clock_probe order by id`)).rows).toEqual([{ id: 1 }]);
    expect(await saved()).toHaveLength(1);
    await Promise.all([first.close(), second.close()]);
  });

  it('brings every date and time of a state made long ago forward to now', async () => {
    const [file] = await saved();
    // Age the saved state by three days, as a state made then would be.
    const old = await PGlite.create({ loadDataDir: new Blob([await readFile(join(cacheDir, file))]) });
    await old.exec(`update public.clock_probe set at = at - interval '3 days', day = day - 3, plain = plain - interval '3 days';
      update local_cloud.saved_state set made_at = made_at - interval '3 days'`);
    await writeFile(join(cacheDir, file), new Uint8Array(await (await old.dumpDataDir('none')).arrayBuffer()));
    await old.close();

    const db = await openDatabase({ extraSql: [CLOCK_SQL] });
    const { rows } = await db.query<{ age_s: number; day_ok: boolean; plain_s: number }>(
      `select extract(epoch from now() - at)::float as age_s, day = current_date as day_ok,
        abs(extract(epoch from localtimestamp - plain))::float as plain_s from public.clock_probe`);
    expect(rows[0].age_s).toBeGreaterThanOrEqual(0);
    expect(rows[0].age_s).toBeLessThan(3600);
    expect(rows[0].plain_s).toBeLessThan(3600);
    expect(rows[0].day_ok).toBe(true);
    await db.close();
  });
});
