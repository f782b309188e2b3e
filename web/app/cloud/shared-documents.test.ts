// @vitest-environment node
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { sendJson, startLoopback, testCloudClient, type Loopback } from '../testing/loopback';
import type { CloudClient } from './client';
import { downloadDocumentByIdentity, fetchDocumentByIdentity, resolveDocShareIdentity } from './shared-documents';

const IDENTITY = '1b4e28ba-2fa1-11d2-883f-0016d3cca427';
const REPOSITORY = 'A1B2C3D4-0000-4000-8000-000000000001';
const RECORD = {
  repositoryId: REPOSITORY,
  projectId: 'p1',
  workspaceId: 'w1',
  path: 'docs/guide/intro.md',
  title: 'Intro',
  sha: 'abc123',
  kind: 'markdown',
  markdown: '# Intro',
};

// The answer for each identity: [status, JSON body] or raw bytes.
const answers = new Map<string, [number, unknown] | Uint8Array>();
let server: Loopback;
let client: CloudClient;

beforeAll(async () => {
  server = await startLoopback((request, response) => {
    const query = new URL(request.url ?? '/', 'http://x').searchParams;
    const answer = answers.get(query.get('identityId') ?? query.get('path') ?? '');
    if (answer instanceof Uint8Array) {
      response.writeHead(200, { 'Content-Type': 'application/octet-stream' });
      return response.end(answer);
    }
    const [status, body] = answer ?? [500, { error: 'no answer' }];
    sendJson(response, status, body);
  });
  client = testCloudClient(server.url);
});

afterAll(() => server.close());

function answerFor(id: string, answer: [number, unknown] | Uint8Array): string {
  answers.set(id, answer);
  return id;
}

describe('shared-document reads', () => {
  it('answer invalid without a request for identifiers that fail their checks', async () => {
    const before = server.requests.length;
    await expect(fetchDocumentByIdentity(client, '../x')).resolves.toEqual({ kind: 'invalid' });
    await expect(downloadDocumentByIdentity(client, 'not-a-uuid')).resolves.toEqual({ kind: 'invalid' });
    for (const path of ['notes/a.md', 'docs/../a.md', 'docs//a.md', 'docs/a\\b.md', 'docs/./a.md', `docs/${'a'.repeat(4092)}`]) {
      await expect(resolveDocShareIdentity(client, REPOSITORY, path)).resolves.toEqual({ kind: 'invalid' });
    }
    await expect(resolveDocShareIdentity(client, 'repo-1', 'docs/a.md')).resolves.toEqual({ kind: 'invalid' });
    expect(server.requests.length).toBe(before);
  });

  it('reads the document by identity with a GET and checks the record', async () => {
    answerFor(IDENTITY, [200, { document: RECORD }]);
    await expect(fetchDocumentByIdentity(client, IDENTITY)).resolves.toEqual({ kind: 'resolved', data: RECORD });
    const request = server.requests.at(-1)!;
    expect(request.method).toBe('GET');
    expect(request.path).toBe(`/functions/v1/document?identityId=${IDENTITY}`);
  });

  it.each([
    [400, 'invalid'],
    [401, 'unauthenticated'],
    [403, 'unavailable'],
    [404, 'unavailable'],
    [413, 'too_large'],
    [415, 'unsupported'],
    [409, 'temporarily_unavailable'],
    [503, 'temporarily_unavailable'],
  ])('maps status %i to %s', async (status, kind) => {
    const id = answerFor(`00000000-0000-4000-8000-000000000${status}`, [status, { error: 'x' }]);
    await expect(fetchDocumentByIdentity(client, id)).resolves.toEqual({ kind });
  });

  it('answers temporarily_unavailable for a malformed record', async () => {
    const id = answerFor('00000000-0000-4000-8000-000000000001', [200, { document: { ...RECORD, path: 'docs/../etc' } }]);
    await expect(fetchDocumentByIdentity(client, id)).resolves.toEqual({ kind: 'temporarily_unavailable' });
  });

  it('resolves a download only when the answer is bytes', async () => {
    const bytes = answerFor('00000000-0000-4000-8000-000000000002', new Uint8Array([1, 2, 3]));
    const result = await downloadDocumentByIdentity(client, bytes);
    expect(result.kind).toBe('resolved');
    expect(new Uint8Array(await (result as { data: Blob }).data.arrayBuffer())).toEqual(new Uint8Array([1, 2, 3]));
    const json = answerFor('00000000-0000-4000-8000-000000000003', [200, { document: RECORD }]);
    await expect(downloadDocumentByIdentity(client, json)).resolves.toEqual({ kind: 'temporarily_unavailable' });
  });

  it('resolves a share identity only when the answer names a UUID', async () => {
    answerFor('docs/a.md', [200, { id: IDENTITY }]);
    await expect(resolveDocShareIdentity(client, REPOSITORY, 'docs/a.md')).resolves.toEqual({ kind: 'resolved', data: IDENTITY });
    expect(new URL(server.requests.at(-1)!.path, 'http://x').searchParams.get('action')).toBe('share_identity');
    answerFor('docs/b.md', [200, { id: 'nope' }]);
    await expect(resolveDocShareIdentity(client, REPOSITORY, 'docs/b.md')).resolves.toEqual({ kind: 'temporarily_unavailable' });
  });
});
