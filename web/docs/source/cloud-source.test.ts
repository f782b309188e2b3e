// @vitest-environment node
import { createHash } from 'node:crypto';
import type { SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { createCloudClient } from '../../app/cloud/client';
import { LOCAL_CLOUD_CONFIG } from '../../app/cloud/config';
import { downloadDocumentByIdentity, fetchDocumentByIdentity, resolveDocShareIdentity } from '../../app/cloud/shared-documents';
import {
  DocBlobLfsPointerError,
  DocBlobTooLargeError,
  DocumentWriteConflictError,
  DocWriteConflict,
  type DocSource,
} from '../../app/docs/source';
import { memorySessionStorage } from '../../app/testing/loopback';
import { DEMO_PASSWORD, DEMO_USERS, startLocalCloud, type LocalCloud } from '../../app/testing/local-cloud';
import { createDocBlobCache, docBlobCacheKey, docBlobCacheUrl, type CacheStorageLike } from './blob-cache';
import { createCloudDocSource, fetchDocBlobMeta } from './cloud-source';

const PROJECT = '00000000-0000-4000-8000-0000000000c0';

let cloud: LocalCloud;
let client: SupabaseClient;
let repo: string;
let source: DocSource;
/** Every request the client made, as "METHOD path". */
const requests: string[] = [];
/** Runs once before the next request whose URL contains the text. */
let beforeRequest: { match: string; run: () => Promise<void> } | null = null;
const cacheKeys: string[] = [];

/** Cache Storage in memory, refusing keys that are not absolute http(s) URLs as the platform does. */
function memoryCaches(): CacheStorageLike {
  const entries = new Map<string, ArrayBuffer>();
  const cache = {
    async match(request: RequestInfo | URL) {
      const bytes = entries.get(String(request));
      return bytes ? new Response(bytes.slice(0)) : undefined;
    },
    async put(request: RequestInfo | URL, response: Response) {
      const url = String(request);
      if (!/^https?:\/\//.test(url)) throw new TypeError('Request scheme must be http or https');
      cacheKeys.push(url);
      entries.set(url, await response.arrayBuffer());
    },
  };
  return { open: async () => cache as unknown as Cache };
}

const sha1 = (bytes: ArrayBuffer | Uint8Array) =>
  createHash('sha1').update(`blob ${bytes.byteLength}\0`).update(new Uint8Array(bytes)).digest('hex');

/** The platform's fetch into the cloud, recording each request in `requests`. */
let counting: typeof fetch;

beforeAll(async () => {
  cloud = await startLocalCloud();
  counting = async (input, init) => {
    const request = new Request(input, init);
    const url = new URL(request.url);
    if (beforeRequest && request.url.includes(beforeRequest.match)) {
      const hook = beforeRequest;
      beforeRequest = null;
      await hook.run();
    }
    requests.push(`${request.method} ${url.pathname}${url.search}`);
    return cloud.fetch(request);
  };
  client = createCloudClient(
    { url: LOCAL_CLOUD_CONFIG.url, publishableKey: cloud.settings.publishableKey },
    { storage: memorySessionStorage(), fetch: counting, webSocket: cloud.WebSocket },
  );
  const { error } = await client.auth.signInWithPassword({ email: DEMO_USERS.a.email, password: DEMO_PASSWORD });
  if (error) throw error;
  repo = (await cloud.db.query<{ id: string }>(`select id from public.repository where name = 'demo-docs'`)).rows[0].id;
  source = createCloudDocSource({ client: () => client, cache: createDocBlobCache(memoryCaches()), fetch: counting });
}, 180_000);
afterAll(() => cloud.close());
beforeEach(() => {
  requests.length = 0;
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

describe('lists', () => {
  it('lists every file by path, with confirmed identities', async () => {
    const entries = await source.listDocEntries(PROJECT);
    const paths = entries.map((e) => e.path);
    expect(paths).toEqual([...paths].sort());
    const welcome = entries.find((e) => e.path === 'docs/welcome.md')!;
    expect(welcome).toMatchObject({
      title: 'Welcome to the Demo project',
      gitBlobSha: expect.stringMatching(/^[0-9a-f]{40}$/),
      identityId: expect.stringMatching(/^[0-9a-f-]{36}$/),
      lastCommitMessage: 'Seed vexlor-demo/demo-docs',
      lastCommitAuthor: 'Vexlor Demo',
    });
    expect(entries.find((e) => e.path === 'docs/drafts/.gitkeep')).not.toHaveProperty('identityId');
    // Two identity reads around the document read.
    expect(requests.filter((r) => r.includes('/document_identity'))).toHaveLength(2);
  });

  it('drops an identity that changed between the two reads, for that document only', async () => {
    beforeRequest = {
      match: '/rest/v1/document?',
      run: async () => {
        await cloud.db.query(`update public.document_identity set id = gen_random_uuid() where path = 'docs/welcome.md' and deleted_at is null`);
      },
    };
    const entries = await source.listDocEntries(PROJECT);
    expect(entries.find((e) => e.path === 'docs/welcome.md')).not.toHaveProperty('identityId');
    expect(entries.find((e) => e.path === 'docs/product/roadmap.md')?.identityId).toMatch(/^[0-9a-f-]{36}$/);
    // The next listing sees the new identity in both reads.
    expect((await source.listDocEntries(PROJECT)).find((e) => e.path === 'docs/welcome.md')?.identityId).toMatch(/^[0-9a-f-]{36}$/);
  });

  it('reads bodies', async () => {
    const bodies = await source.listDocBodies(PROJECT);
    expect(bodies.find((e) => e.path === 'docs/welcome.md')?.body).toMatch(/^# Welcome to the Demo project/);
    expect(await source.fetchDocBody(PROJECT, 'docs/product/roadmap.md')).toMatch(/^# Roadmap/);
    expect(await source.fetchDocBody(PROJECT, 'docs/none.md')).toBeNull();
  });

  it('reads blob metadata', async () => {
    const png = (await source.listDocEntries(PROJECT)).find((e) => e.path.endsWith('.png'))!;
    expect(await fetchDocBlobMeta(PROJECT, png.gitBlobSha, client)).toEqual({ size: expect.any(Number), mime: 'image/png' });
    expect(await fetchDocBlobMeta(PROJECT, 'a'.repeat(40), client)).toBeNull();
  });
});

describe('single documents', () => {
  it('writes, reads the current version, the history and an older version', async () => {
    const first = await source.putDocument({ repositoryId: repo, path: 'docs/source/a.md', markdown: '# A\none\n', sha: '' });
    expect(first).toEqual({ path: 'docs/source/a.md', sha: sha1(new TextEncoder().encode('# A\none\n')), identityId: expect.any(String) });
    await source.putDocument({ repositoryId: repo, path: 'docs/source/a.md', markdown: '# A\ntwo\n', sha: first.sha });
    expect(await source.fetchDocumentSource(repo, 'docs/source/a.md')).toMatchObject({ markdown: '# A\ntwo\n', title: 'A' });
    const history = await source.fetchDocHistory(repo, 'docs/source/a.md');
    expect(history.map((h) => h.message.split('\n')[0])).toEqual(['Update docs/source/a.md', 'Create docs/source/a.md']);
    expect(await source.fetchDocumentAtRef(repo, 'docs/source/a.md', history[1].sha)).toMatchObject({ markdown: '# A\none\n', sha: history[1].sha });
  });

  it('gives null and empty lists for unknown documents', async () => {
    expect(await source.fetchDocumentSource(repo, 'docs/none.md')).toBeNull();
    expect(await source.fetchDocHistory(repo, 'docs/none.md')).toEqual([]);
    expect(await source.fetchDocumentAtRef(repo, 'docs/none.md', 'a'.repeat(40))).toBeNull();
  });

  it('raises typed conflicts', async () => {
    await expect(source.putDocument({ repositoryId: repo, path: 'docs/welcome.md', markdown: 'x', sha: 'b'.repeat(40) })).rejects.toBeInstanceOf(
      DocumentWriteConflictError,
    );
    await expect(source.deleteDocument({ repositoryId: repo, path: 'docs/welcome.md', sha: 'b'.repeat(40) })).rejects.toBeInstanceOf(
      DocumentWriteConflictError,
    );
    await source.putAttachment({ repositoryId: repo, path: 'docs/source/p.png', contentBase64: 'AAEC' });
    const stale = source.putAttachment({ repositoryId: repo, path: 'docs/source/p.png', contentBase64: 'AwQF', sha: 'c'.repeat(40) });
    const error = await stale.catch((e: unknown) => e);
    expect(error).toBeInstanceOf(DocWriteConflict);
    expect(error).toMatchObject({ name: 'DocWriteConflict', message: 'document was updated by someone else; reload and retry', ours: null, theirs: null });
    expect((error as DocWriteConflict).isBinary).toBe(true);
    expect((error as DocWriteConflict).currentSha).toBe(sha1(new Uint8Array([0, 1, 2])));
  });

  it('reports a merged text attachment', async () => {
    const b64 = (text: string) => Buffer.from(text).toString('base64');
    const base = await source.putAttachment({ repositoryId: repo, path: 'docs/source/t.txt', contentBase64: b64('1\n2\n3\n') });
    expect(base).toMatchObject({ merged: false, content: null });
    await source.putAttachment({ repositoryId: repo, path: 'docs/source/t.txt', contentBase64: b64('one\n2\n3\n'), sha: base.sha });
    const merged = await source.putAttachment({ repositoryId: repo, path: 'docs/source/t.txt', contentBase64: b64('1\n2\nthree\n'), sha: base.sha, baseSha: base.sha });
    expect(merged).toMatchObject({ merged: true, content: 'one\n2\nthree\n', identityId: base.identityId });
  });

  it('moves once per operation id, and creates and deletes folders', async () => {
    const made = await source.putDocument({ repositoryId: repo, path: 'docs/source/m.md', markdown: 'm' });
    const args = { repositoryId: repo, fromPath: 'docs/source/m.md', toPath: 'docs/source/n.md', operationId: 'move-1' };
    expect(await source.moveDocument(args)).toEqual({ path: 'docs/source/n.md', sha: made.sha });
    expect(await source.moveDocument(args)).toEqual({ path: 'docs/source/n.md', sha: made.sha });
    expect(await source.putFolder({ repositoryId: repo, path: 'source/empty' })).toMatchObject({ path: 'docs/source/empty/.gitkeep' });
    expect(await source.deleteFolder({ repositoryId: repo, path: 'source/empty' })).toEqual({ path: 'docs/source/empty/.gitkeep' });
    expect(await source.deleteDocument({ repositoryId: repo, path: 'docs/source/n.md', sha: made.sha })).toEqual({ path: 'docs/source/n.md' });
  });

  it('appends the service detail to other failures', async () => {
    await expect(source.putDocument({ repositoryId: repo, path: 'docs/.x/a.md', markdown: 'x' })).rejects.toThrow(
      /\(invalid markdown document path: docs\/\.x\/a\.md\)$/,
    );
    await expect(source.moveDocument({ repositoryId: repo, fromPath: 'docs/none.md', toPath: 'docs/b.md' })).rejects.toThrow(/\(file not found: docs\/none\.md\)$/);
  });

  it('sends only the optional keys that are given', async () => {
    const bodies: unknown[] = [];
    const spy = { client: () => ({ ...client, functions: { invoke: (name: string, options: { body?: unknown }) => (bodies.push(options.body), client.functions.invoke(name, options as never)) } }) as unknown as SupabaseClient };
    const probe = createCloudDocSource({ ...spy, cache: null });
    await probe.putDocument({ repositoryId: repo, path: 'docs/source/o.md', markdown: 'o', identityId: '', expectedUserId: '' });
    await probe.putDocument({ repositoryId: repo, path: 'docs/source/o.md', markdown: 'o', sha: undefined, expectedUserId: DEMO_USERS.a.id });
    expect(bodies).toEqual([
      { repositoryId: repo, path: 'docs/source/o.md', markdown: 'o' },
      { repositoryId: repo, path: 'docs/source/o.md', markdown: 'o', expectedUserId: DEMO_USERS.a.id },
    ]);
  });
});

describe('attachments', () => {
  async function entry(path: string) {
    return (await source.listDocEntries(PROJECT)).find((e) => e.path === path)!;
  }

  it('mirrors a blob once, then serves the bytes from the cache without a request', async () => {
    const png = await entry('docs/assets/architecture-overview.png');
    const ref = { repositoryId: repo, projectId: PROJECT, path: png.path, sha: png.gitBlobSha };
    requests.length = 0;
    const first = await source.fetchDocAttachment(ref);
    expect(first).toMatchObject({ mime: 'image/png', path: png.path, sha: png.gitBlobSha });
    expect(sha1(first!.bytes)).toBe(png.gitBlobSha);
    expect(requests.filter((r) => r.startsWith('POST /functions/v1/document'))).toHaveLength(1);
    expect(requests.filter((r) => r.startsWith('POST /storage/v1/object/sign/'))).toHaveLength(2);
    expect(cacheKeys).toContain(docBlobCacheUrl(`${PROJECT}/${png.gitBlobSha}`));

    requests.length = 0;
    const second = await source.fetchDocAttachment(ref);
    expect(requests).toEqual([]);
    expect(sha1(second!.bytes)).toBe(png.gitBlobSha);
  });

  it('answers the bytes before they are on disk, from memory while they are written, and from the cloud after a failed write', async () => {
    const png = await entry('docs/assets/architecture-overview.png');
    const ref = { repositoryId: repo, projectId: PROJECT, path: png.path, sha: png.gitBlobSha };
    // A disk that holds every write until the test ends it.
    const writes: string[] = [];
    let failWrite: (error: Error) => void = () => {};
    const held: CacheStorageLike = {
      open: async () =>
        ({
          match: async () => undefined,
          put: (request: RequestInfo | URL) => {
            writes.push(String(request));
            return new Promise<void>((_, reject) => (failWrite = reject));
          },
        }) as unknown as Cache,
    };
    const slowDisk = createCloudDocSource({ client: () => client, cache: createDocBlobCache(held), fetch: counting });
    requests.length = 0;
    const first = await slowDisk.fetchDocAttachment(ref);
    expect(sha1(first!.bytes)).toBe(png.gitBlobSha);
    await vi.waitFor(() => expect(writes).toEqual([docBlobCacheUrl(`${PROJECT}/${png.gitBlobSha}`)]));
    const asked = requests.length;
    expect(asked).toBeGreaterThan(0);

    const meanwhile = await slowDisk.fetchDocAttachment(ref);
    expect(requests).toHaveLength(asked);
    expect(sha1(meanwhile!.bytes)).toBe(png.gitBlobSha);

    failWrite(new Error('disk full'));
    await vi.waitFor(() => expect(console.warn).toHaveBeenCalledWith(expect.stringMatching(/doc bytes cache write failed.*disk full/)));
    requests.length = 0;
    const afterwards = await slowDisk.fetchDocAttachment(ref);
    expect(sha1(afterwards!.bytes)).toBe(png.gitBlobSha);
    expect(requests.filter((r) => r.startsWith('GET /storage/'))).toHaveLength(1);
  });

  it('raises the mirroring limits as typed errors', async () => {
    const huge = 'e'.repeat(40);
    await cloud.db.query(`insert into public.doc_blob (project_id, sha, size, mime) values ($1, $2, 30000000, 'video/mp4')`, [PROJECT, huge]);
    const tooLarge = await source.fetchDocAttachment({ repositoryId: repo, projectId: PROJECT, path: 'docs/huge.mp4', sha: huge }).catch((e: unknown) => e);
    expect(tooLarge).toBeInstanceOf(DocBlobTooLargeError);
    expect((tooLarge as DocBlobTooLargeError).size).toBe(30_000_000);

    const pointer = 'version https://git-lfs.github.com/spec/v1\noid sha256:00\nsize 1\n';
    const lfs = await source.putAttachment({ repositoryId: repo, path: 'docs/source/lfs.mov', contentBase64: Buffer.from(pointer).toString('base64') });
    await expect(source.resolveDocAttachmentUrl({ repositoryId: repo, projectId: PROJECT, path: lfs.path, sha: lfs.sha })).rejects.toBeInstanceOf(
      DocBlobLfsPointerError,
    );
  });

  it('keys the cache by project and blob id, never for an unknown blob id', () => {
    expect(docBlobCacheKey('p', 'abc')).toBe('p/abc');
    expect(docBlobCacheKey('p', '')).toBeNull();
    expect(docBlobCacheUrl('p/abc')).toMatch(/^https:\/\/[^/]+\.invalid\/p\/abc$/);
  });
});

describe('share links', () => {
  it('resolves an identity, reads the document by it and downloads its bytes', async () => {
    const identity = await resolveDocShareIdentity(client, repo, 'docs/product/metrics.csv');
    expect(identity).toEqual({ kind: 'resolved', data: expect.stringMatching(/^[0-9a-f-]{36}$/) });
    const id = (identity as { data: string }).data;
    const doc = await fetchDocumentByIdentity(client, id);
    expect(doc).toEqual({
      kind: 'resolved',
      data: expect.objectContaining({ repositoryId: repo, projectId: PROJECT, path: 'docs/product/metrics.csv', kind: 'attachment', mime: 'text/csv' }),
    });
    const file = await downloadDocumentByIdentity(client, id);
    expect(file.kind).toBe('resolved');
    expect(await (file as { data: Blob }).data.text()).toMatch(/^week,signups/);
    expect(await resolveDocShareIdentity(client, repo, 'docs/none.md')).toEqual({ kind: 'unavailable' });
    expect(await fetchDocumentByIdentity(client, '44444444-4444-4444-8444-444444444444')).toEqual({ kind: 'unavailable' });
  });
});

describe('without the identity table', () => {
  it('lists plain entries', async () => {
    await cloud.db.exec('drop table public.document_identity cascade');
    await cloud.reloadCatalog();
    const entries = await source.listDocEntries(PROJECT);
    expect(entries.length).toBeGreaterThan(5);
    expect(entries.every((e) => e.identityId === undefined)).toBe(true);
  });
});
