// @vitest-environment node
import type { SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createCloudClient } from '../cloud/client';
import { LOCAL_CLOUD_CONFIG } from '../cloud/config';
import { memorySessionStorage } from '../testing/loopback';
import { DEMO_PASSWORD, DEMO_USERS, startLocalCloud, type LocalCloud } from '../testing/local-cloud';
import { fetchProjectCanvases } from './queries';

const PROJECT = '00000000-0000-4000-8000-0000000000c0';
let cloud: LocalCloud;
let client: SupabaseClient;
const reads: string[] = [];

beforeAll(async () => {
  cloud = await startLocalCloud();
  const counting: typeof fetch = (input, init) => {
    const request = new Request(input, init);
    if (request.url.includes('/rest/v1/yjs_doc')) reads.push(request.url);
    return cloud.fetch(request);
  };
  client = createCloudClient(
    { url: LOCAL_CLOUD_CONFIG.url, publishableKey: cloud.settings.publishableKey },
    { storage: memorySessionStorage(), fetch: counting, webSocket: cloud.WebSocket },
  );
  const { error } = await client.auth.signInWithPassword({ email: DEMO_USERS.a.email, password: DEMO_PASSWORD });
  if (error) throw error;
}, 180_000);
afterAll(() => cloud.close());

describe('fetchProjectCanvases', () => {
  it('reads 2,500 canvases in three pages, without deleted ones or documents', async () => {
    // The demo data holds live canvases of its own.
    const seeded = (await cloud.db.query<{ n: number }>(
      `select count(*)::int as n from public.yjs_doc where project_id = $1 and content_kind = 'canvas' and deleted_at is null`, [PROJECT])).rows[0].n;
    await cloud.db.query(
      `insert into public.yjs_doc (project_id, path, content_kind)
       select $1, 'docs/boards/b' || lpad(n::text, 4, '0') || '.canvas', 'canvas' from generate_series(1, 2500) n`,
      [PROJECT],
    );
    await cloud.db.query(
      `insert into public.yjs_doc (project_id, path, content_kind, deleted_at) values ($1, 'docs/gone.canvas', 'canvas', now()),
         ($1, 'docs/welcome.md', 'markdown', null)`,
      [PROJECT],
    );
    const rows = await fetchProjectCanvases(client, PROJECT);
    expect(rows).toHaveLength(2500 + seeded);
    expect(new Set(rows.map((r) => r.id)).size).toBe(2500 + seeded);
    expect(rows.map((r) => r.id)).toEqual([...rows.map((r) => r.id)].sort());
    expect(reads).toHaveLength(3);
    expect(reads.map((url) => new URL(url).searchParams.get('offset') ?? '0')).toEqual(['0', '1000', '2000']);
  });
});
