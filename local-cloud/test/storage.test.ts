import type { SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { DEMO, startCloud, type TestCloud } from './support.js';

let t: TestCloud;
let a: SupabaseClient;
let b: SupabaseClient;

beforeAll(async () => {
  t = await startCloud();
  a = await t.signedIn(DEMO.emailA);
  b = await t.signedIn(DEMO.emailB);
});
afterAll(() => t.close());

// A private demo channel only the demo user belongs to: chat uploads need a channel the uploader may write to.
const LEADS = '00000000-0000-4000-8000-0000000000d2';

const text = (s: string) => new Blob([s], { type: 'text/plain' });

describe('storage', () => {
  it('uploads, refuses a second upload without upsert and replaces with it', async () => {
    const key = `${LEADS}/${DEMO.userA}/u1/hello.txt`;
    const first = await a.storage.from('chat-attachments').upload(key, text('one'));
    expect(first.error).toBeNull();
    expect(first.data?.path).toBe(key);
    const again = await a.storage.from('chat-attachments').upload(key, text('two'));
    expect(again.error).not.toBeNull();
    const upsert = await a.storage.from('chat-attachments').upload(key, text('three'), { upsert: true });
    expect(upsert.error).toBeNull();
    const down = await a.storage.from('chat-attachments').download(key);
    expect(await down.data?.text()).toBe('three');
  });

  it('keeps uploads in the uploader folder and away from other users', async () => {
    const foreign = await b.storage.from('chat-attachments').upload(`${LEADS}/${DEMO.userA}/u2/x.txt`, text('x'));
    expect(foreign.error).not.toBeNull();
    const overwrite = await b.storage.from('chat-attachments').upload(`${LEADS}/${DEMO.userA}/u1/hello.txt`, text('evil'), { upsert: true });
    expect(overwrite.error).not.toBeNull();
    const read = await b.storage.from('chat-attachments').download(`${LEADS}/${DEMO.userA}/u1/hello.txt`);
    expect(read.error).not.toBeNull();
    const sign = await b.storage.from('chat-attachments').createSignedUrl(`${LEADS}/${DEMO.userA}/u1/hello.txt`, 60);
    expect(sign.error).not.toBeNull();
    const traversal = await a.storage.from('chat-attachments').upload(`${LEADS}/${DEMO.userA}/../x.txt`, text('x'));
    expect(traversal.error).not.toBeNull();
  });

  it('serves signed URLs until they expire', async () => {
    const key = `${DEMO.project}/abc123`;
    expect((await a.storage.from('docs-blobs').upload(key, text('blob'))).error).toBeNull();
    // A team member may read the project's blobs.
    const { data, error } = await b.storage.from('docs-blobs').createSignedUrl(key, 3600);
    expect(error).toBeNull();
    const url = data!.signedUrl;
    const ok = await t.cloud.fetch(url);
    expect(ok.status).toBe(200);
    expect(await ok.text()).toBe('blob');
    const tampered = await t.cloud.fetch(url.replace('abc123', 'abc124'));
    expect(tampered.status).toBe(400);

    vi.useFakeTimers({ toFake: ['Date'] });
    try {
      vi.setSystemTime(Date.now() + 3601_000);
      const expired = await t.cloud.fetch(url);
      expect(expired.status).toBe(400);
    } finally {
      vi.useRealTimers();
    }
  });

  it('reads public buckets without a key and refuses public reads of private ones', async () => {
    const key = `${DEMO.userA}/avatar.txt`;
    expect((await a.storage.from('avatars').upload(key, text('face'))).error).toBeNull();
    const url = a.storage.from('avatars').getPublicUrl(key).data.publicUrl;
    const res = await t.cloud.fetch(url);
    expect(await res.text()).toBe('face');
    const priv = a.storage.from('chat-attachments').getPublicUrl(`${LEADS}/${DEMO.userA}/u1/hello.txt`).data.publicUrl;
    expect((await t.cloud.fetch(priv)).status).toBe(400);
  });

  it('removes own objects only', async () => {
    const key = `${LEADS}/${DEMO.userA}/u3/gone.txt`;
    await a.storage.from('chat-attachments').upload(key, text('bye'));
    const byB = await b.storage.from('chat-attachments').remove([key]);
    expect(byB.data).toEqual([]);
    const byA = await a.storage.from('chat-attachments').remove([key]);
    expect(byA.data?.map((o) => o.name)).toEqual([key]);
  });
});
