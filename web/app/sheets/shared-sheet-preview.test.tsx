import type { SupabaseClient } from '@supabase/supabase-js';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import en from '../../i18n/web/en.json';
import { createCloudClient, setSupabaseClientForTests } from '../cloud/client';
import { LOCAL_CLOUD_CONFIG } from '../cloud/config';
import { bytesToBase64 } from '../desktop/bytes';
import { TranslationsProvider } from '../i18n/translations-provider';
import { randomId } from '../ids/random-id';
import { memorySessionStorage } from '../testing/loopback';
import { DEMO_PASSWORD, DEMO_USERS, startLocalCloud, type LocalCloud } from '../testing/local-cloud';
import { SharedSheetPreview } from './SharedSheetPreview';

// The shared sheet preview reading saved files through the local cloud's document function.

vi.setConfig({ testTimeout: 60_000, hookTimeout: 120_000 });
const T = en.ShareLink;
let cloud: LocalCloud;
let client: SupabaseClient;
let repo: string;

beforeAll(async () => {
  // The answer's Blob comes from Node's fetch; in a browser there is only one Blob.
  vi.stubGlobal('Blob', (await import('node:buffer')).Blob);
  cloud = await startLocalCloud();
  client = createCloudClient(
    { url: LOCAL_CLOUD_CONFIG.url, publishableKey: cloud.settings.publishableKey },
    { storage: memorySessionStorage(), fetch: cloud.fetch, webSocket: cloud.WebSocket },
  );
  const { error } = await client.auth.signInWithPassword({ email: DEMO_USERS.a.email, password: DEMO_PASSWORD });
  if (error) throw error;
  setSupabaseClientForTests(client);
  repo = (await cloud.db.query<{ id: string }>(`select id from public.repository where name = 'demo-docs'`)).rows[0].id;
}, 180_000);

afterAll(async () => {
  setSupabaseClientForTests(null);
  vi.unstubAllGlobals();
  await cloud.close();
});
afterEach(cleanup);

async function saved(path: string, text: string): Promise<string> {
  const contentBase64 = bytesToBase64(new TextEncoder().encode(text));
  const { data, error } = await client.functions.invoke('document', { method: 'PUT', body: { repositoryId: repo, path, contentBase64 } });
  if (error) throw error;
  const result = (data as { result?: { identityId?: string } }).result ?? (data as { identityId?: string });
  if (!result.identityId) throw new Error('no identity in the answer');
  return result.identityId;
}

function open(identityId: string, path: string) {
  render(
    <TranslationsProvider>
      <SharedSheetPreview identityId={identityId} path={path} />
    </TranslationsProvider>,
  );
  fireEvent.click(screen.getByRole('button', { name: T.sheetPreview }));
}

describe('SharedSheetPreview', () => {
  it('shows a small sheet whole after loading', async () => {
    const path = `docs/shared-${randomId().slice(0, 8)}.tsv`;
    const id = await saved(path, 'a\tb,c\n"q""x"\t2');
    open(id, path);
    screen.getByText(T.sheetLoading);
    const table = await screen.findByRole('table', undefined);
    expect([...table.querySelectorAll('tr')].map((tr) => [...tr.querySelectorAll('td')].map((td) => td.textContent))).toEqual([
      ['a', 'b,c'],
      ['q"x', '2'],
    ]);
    expect(screen.queryByText(T.sheetTruncated)).toBeNull();
  });

  it('cuts a large sheet to 100 rows and 50 columns and says so', async () => {
    const path = `docs/shared-${randomId().slice(0, 8)}.csv`;
    const row = Array.from({ length: 60 }, (_, c) => `c${c}`).join(',');
    const id = await saved(path, Array.from({ length: 150 }, () => row).join('\n'));
    open(id, path);
    await screen.findByText(T.sheetTruncated, undefined);
    const rows = screen.getByRole('table').querySelectorAll('tr');
    expect(rows).toHaveLength(100);
    expect(rows[0].querySelectorAll('td')).toHaveLength(50);
  });

  it('an unknown identity is unavailable, and "Try again" asks again', async () => {
    open('00000000-0000-4000-8000-00000000dead', 'docs/x.csv');
    await screen.findByText(T.sheetUnavailable, undefined);
    fireEvent.click(screen.getByRole('button', { name: T.sheetRetry }));
    await screen.findByText(T.sheetUnavailable, undefined);
  });

  it('a saved file over 1 MiB is too large to show', async () => {
    const path = `docs/shared-${randomId().slice(0, 8)}.csv`;
    const id = await saved(path, 'x,'.repeat(600_000));
    open(id, path);
    await screen.findByText(T.sheetTooLarge, undefined);
  });
});

describe('SharedSheetPreview limits at their edges', () => {
  const csvOf = (rows: number) => Array.from({ length: rows }, (_, r) => `r${r},${r * 2}`).join('\n') + '\n';
  it.each([
    ['100 rows', csvOf(100), 100, false],
    ['101 rows', csvOf(101), 100, true],
    ['50 columns', Array.from({ length: 50 }, (_, c) => `c${c}`).join(','), 1, false],
    ['51 columns', Array.from({ length: 51 }, (_, c) => `c${c}`).join(','), 1, true],
  ])('%s: %i rows shown, truncation note %s', async (_name, text, rows, truncated) => {
    const path = `docs/edge-${randomId().slice(0, 8)}.csv`;
    open(await saved(path, text), path);
    const table = await screen.findByRole('table', undefined);
    expect(table.querySelectorAll('tr')).toHaveLength(rows);
    expect(table.querySelector('tr')!.querySelectorAll('td').length).toBeLessThanOrEqual(50);
    expect(screen.queryByText(T.sheetTruncated) !== null).toBe(truncated);
  });

  it.each([
    [1_048_576, false],
    [1_048_577, true],
  ])('a file of %i bytes is too large: %s', async (size, tooLarge) => {
    const path = `docs/edge-${randomId().slice(0, 8)}.csv`;
    open(await saved(path, `${'a\n'.repeat(size / 2)}${size % 2 ? 'b' : ''}`), path);
    if (tooLarge) {
      await screen.findByText(T.sheetTooLarge, undefined);
    } else {
      await screen.findByRole('table', undefined);
      expect(screen.queryByText(T.sheetTooLarge)).toBeNull();
    }
  });
});
