#!/usr/bin/env node
// Cloud documents against the local cloud on loopback, each figure against a baseline measured in
// the same run:
//  - listing 2,000 documents with their identities vs. plain selects of the same rows: the listing
//    reads the identities, the documents and the identities again (a move racing the listing shows
//    as a changed identity), so the floor is those three selects without building the entries.
//    Against the document select alone the identity rows are not in the floor: profiled, the two
//    identity selects cost 10 ms of database time each beside the document select's 14 ms (2,000
//    rows), so no listing that reads them comes within 1.6x of that select; the figure is printed
//    for the record;
//  - a cached 5 MB attachment read vs. its first read (mirroring and download);
//  - building the tree of 10,000 paths vs. sorting them with locale comparison.
// The app's modules are loaded through Vite (as in the app's build), the cloud through its own sources.
import { createServer } from 'vite';
import { fileURLToPath } from 'node:url';
import { dirname, resolve } from 'node:path';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const PROJECT = '00000000-0000-4000-8000-0000000000c0';
const LIST_ROWS = 2000;
const TREE_PATHS = 10000;
const BLOB_BYTES = 5 * 1024 * 1024;
const GOALS = { list: 1.6, cachedRead: 20, tree: 3 };

const vite = await createServer({
  root,
  configFile: false,
  logLevel: 'error',
  appType: 'custom',
  server: { middlewareMode: true, hmr: false, ws: false },
  define: { 'import.meta.env.NEXT_PUBLIC_LOG_LEVEL': JSON.stringify('silent') },
});
const load = (path) => vite.ssrLoadModule(path);

const { openDatabase } = await load('/local-cloud/src/database.ts');
const { LocalCloud } = await load('/local-cloud/src/handler.ts');
const { listen } = await load('/local-cloud/src/server.ts');
const { createCloudClient } = await load('/web/app/cloud/client.ts');
const { memorySessionStorage } = await load('/web/app/testing/loopback.ts');
const { createCloudDocSource } = await load('/web/docs/source/cloud-source.ts');
const { createDocBlobCache } = await load('/web/docs/source/blob-cache.ts');
const { buildDocTree } = await load('/web/docs/data/tree.ts');
const { default: WebSocket } = await import('ws');

const db = await openDatabase({ seed: true });
const cloud = await LocalCloud.create({ db, settings: { maxBodyBytes: 64 * 1024 * 1024 } });
const server = await listen(cloud, 0);
const client = createCloudClient(
  { url: server.url, publishableKey: cloud.settings.publishableKey },
  { storage: memorySessionStorage(), webSocket: WebSocket },
);
const signIn = await client.auth.signInWithPassword({ email: 'demo@vexlor.local', password: 'vexlor-demo' });
if (signIn.error) throw signIn.error;
const repo = (await db.query(`select id from public.repository where name = 'demo-docs'`)).rows[0].id;

/** Cache Storage kept in memory: Node has none; the browser's keeps the bytes on disk. */
function memoryCaches() {
  const entries = new Map();
  const cache = {
    match: async (url) => (entries.has(String(url)) ? new Response(entries.get(String(url)).slice(0)) : undefined),
    put: async (url, response) => void entries.set(String(url), await response.arrayBuffer()),
  };
  return { open: async () => cache };
}

const source = createCloudDocSource({ client: () => client, cache: createDocBlobCache(memoryCaches()) });

function median(values) {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}
async function timeEach(n, fn, warmup = 3) {
  for (let i = 0; i < warmup; i += 1) await fn(i);
  const out = [];
  for (let i = 0; i < n; i += 1) {
    const t0 = performance.now();
    await fn(i);
    out.push(performance.now() - t0);
  }
  return out;
}
function report(name, ours, baseName, base, goal, lowerIsBetter) {
  const ratio = lowerIsBetter ? ours / base : base / ours;
  const ok = lowerIsBetter ? ratio <= goal : ratio >= goal;
  const shown = lowerIsBetter ? `${ratio.toFixed(2)}x of baseline (goal <= ${goal}x)` : `${ratio.toFixed(1)}x faster (goal >= ${goal}x)`;
  console.log(`${name}: ${ours.toFixed(2)} ms | ${baseName}: ${base.toFixed(2)} ms | ${shown} ${ok ? 'MET' : 'NOT MET'}`);
}

try {
  // 1. The listing: 2,000 documents with identities.
  await db.query(
    `insert into public.document (project_id, repository_id, path, title, body, git_blob_sha, last_commit_message, last_commit_author)
     select $1, $2, 'docs/bench/' || lpad(n::text, 5, '0') || '.md', 'Page ' || n, '', md5(n::text) || 'abcdefgh', 'Seed', 'Vexlor Demo'
     from generate_series(1, $3::int) n`, [PROJECT, repo, LIST_ROWS - 8]);
  await db.query(
    `insert into public.document_identity (project_id, repository_id, path)
     select project_id, repository_id, path from public.document where path like 'docs/bench/%'`);
  const columns = 'repository_id, path, title, source_updated_at, git_blob_sha, last_commit_message, last_commit_author';
  const readDocuments = async () => {
    const { data, error } = await client.from('document').select(columns).eq('project_id', PROJECT).order('path');
    if (error || data.length < LIST_ROWS) throw error ?? new Error(`only ${data.length} rows`);
  };
  const readIdentities = async () => {
    const { data, error } = await client.from('document_identity').select('id, repository_id, path').eq('project_id', PROJECT).is('deleted_at', null).order('path');
    if (error || data.length < LIST_ROWS) throw error ?? new Error(`only ${data.length} identities`);
  };
  const readListing = async () => {
    const entries = await source.listDocEntries(PROJECT);
    if (entries.length < LIST_ROWS) throw new Error(`only ${entries.length} entries`);
  };
  // Alternating, so all see the same load of the machine.
  const documentsOnly = [];
  const plain = [];
  const listed = [];
  for (let i = 0; i < 33; i += 1) {
    const t0 = performance.now();
    await readDocuments();
    const t1 = performance.now();
    await readIdentities();
    await readDocuments();
    await readIdentities();
    const t2 = performance.now();
    await readListing();
    const t3 = performance.now();
    // The first rounds warm them up.
    if (i >= 3) {
      documentsOnly.push(t1 - t0);
      plain.push(t2 - t1);
      listed.push(t3 - t2);
    }
  }
  report(`listDocEntries (${LIST_ROWS} documents)`, median(listed), 'plain selects of the same rows', median(plain), GOALS.list, true);
  console.log(`  (for the record: the document select alone ${median(documentsOnly).toFixed(2)} ms, ${(median(listed) / median(documentsOnly)).toFixed(2)}x)`);

  // 2. A 5 MB attachment: the first read mirrors and downloads it, later reads come from the cache.
  const refs = [];
  for (let i = 0; i < 5; i += 1) {
    const bytes = new Uint8Array(BLOB_BYTES);
    for (let j = 0; j < bytes.length; j += 4096) bytes[j] = (i * 31 + j) & 255;
    const written = await source.putAttachment({ repositoryId: repo, path: `docs/bench/blob-${i}.zip`, contentBase64: Buffer.from(bytes).toString('base64') });
    refs.push({ repositoryId: repo, projectId: PROJECT, path: written.path, sha: written.sha });
  }
  const first = await timeEach(refs.length, (i) => source.fetchDocAttachment(refs[i]), 0);
  const cached = await timeEach(20, (i) => source.fetchDocAttachment(refs[i % refs.length]));
  report('cached 5 MB attachment read', median(cached), 'first read', median(first), GOALS.cachedRead, false);

  // 3. The tree of 10,000 paths.
  const paths = [];
  for (let i = 0; i < TREE_PATHS; i += 1) {
    paths.push(`docs/area-${i % 17}/topic ${(i * 7919) % 211}/Notiz ${i} über ${(i * 104729) % 1000}.md`);
  }
  const entries = paths.map((path) => ({ path }));
  // Interleaved, so both see the same state of the collector.
  const sorted = [];
  const tree = [];
  for (let i = 0; i < 45; i += 1) {
    let t0 = performance.now();
    [...paths].sort((a, b) => a.localeCompare(b));
    if (i >= 5) sorted.push(performance.now() - t0);
    t0 = performance.now();
    buildDocTree(entries);
    if (i >= 5) tree.push(performance.now() - t0);
  }
  report(`buildDocTree (${TREE_PATHS} paths)`, median(tree), 'locale sort', median(sorted), GOALS.tree, true);
} finally {
  await server.close();
  await cloud.close();
  await db.close();
  await vite.close();
}
// Figures are reported, not enforced: a missed goal reads NOT MET above.
process.exit(0);
