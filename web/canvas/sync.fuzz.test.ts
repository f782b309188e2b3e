// @vitest-environment node
/**
 * Seeded fuzz of canvas sync over the in-process cloud: two devices of one
 * user edit one canvas at random, go offline for a while (deliveries fail)
 * and close their windows with edits still on the device, then reopen from
 * the same device storage. Once both are back online and delivered, both
 * documents and the service's `read` must be the same canvas, and every
 * checkpoint file must parse and keep the unknown fields.
 *
 * CANVAS_SYNC_FUZZ_SEED (first seed, default 1), CANVAS_SYNC_FUZZ_RUNS
 * (default 3) and CANVAS_SYNC_FUZZ_STEPS (default 40) make longer runs; a
 * failure names its seed.
 */
import type { SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { exportCanvasJson, parseCanvasJson, type CanvasNode } from '../app/canvas/format';
import { createCanvas, lookupCanvasSnapshot, readCanvasSnapshot, sendCanvasUpdate } from '../app/canvas/service';
import { setSupabaseClientForTests } from '../app/cloud/client';
import { DEMO_USERS, signedInClient, startLocalCloud, type LocalCloud } from '../app/testing/local-cloud';
import { subscribeCanvasChannel } from './channel';
import { openCanvasConnection, type CanvasConnection } from './connection';
import { addCanvasNode, deleteCanvasNode, moveCanvasNode, patchCanvasNode, readCanvas, setCanvasColor } from './model';
import { memoryCanvasStorage, type CanvasStorage } from './storage';

vi.setConfig({ testTimeout: 120_000, hookTimeout: 120_000 });

const FIRST_SEED = Number(process.env.CANVAS_SYNC_FUZZ_SEED ?? 1);
const RUNS = Number(process.env.CANVAS_SYNC_FUZZ_RUNS ?? 3);
const STEPS = Number(process.env.CANVAS_SYNC_FUZZ_STEPS ?? 40);
const PROJECT = '00000000-0000-4000-8000-0000000000c0';

let cloud: LocalCloud;
let clients: SupabaseClient[];
let repo: string;

beforeAll(async () => {
  cloud = await startLocalCloud();
  clients = [await signedInClient(cloud, DEMO_USERS.a.email), await signedInClient(cloud, DEMO_USERS.a.email)];
  setSupabaseClientForTests(clients[0]);
  repo = (await cloud.db.query<{ id: string }>(`select id from public.repository where name = 'demo-docs'`)).rows[0].id;
});
afterAll(async () => {
  setSupabaseClientForTests(null);
  for (const c of clients) await c.removeAllChannels();
  await cloud.close();
});

/** mulberry32 */
function rng(seed: number) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

interface Device {
  storage: CanvasStorage;
  client: SupabaseClient;
  offline: boolean;
  conn: CanvasConnection | null;
}

async function open(device: Device, path: string): Promise<CanvasConnection> {
  return openCanvasConnection({
    userId: DEMO_USERS.a.id, projectId: PROJECT, repositoryId: repo, path, storage: device.storage, newId: () => crypto.randomUUID(),
    fetchByPath: async () => {
      if (device.offline) throw new Error('Failed to fetch');
      return lookupCanvasSnapshot(repo, path);
    },
    fetchById: async (id) => {
      if (device.offline) throw new Error('Failed to fetch');
      return readCanvasSnapshot(id);
    },
    send: async (request) => {
      if (device.offline) throw new Error('Failed to fetch');
      await sendCanvasUpdate({ ...request, expectedUserId: DEMO_USERS.a.id });
    },
    subscribe: async (id, generation, handlers) => {
      if (device.offline) throw new Error('Canvas channel unavailable');
      return subscribeCanvasChannel(id, generation, handlers, device.client);
    },
    isOffline: () => device.offline,
  });
}

async function gitText(path: string): Promise<string> {
  const res = await cloud.db.query<{ hex: string }>(
    `select encode(o.content, 'hex') as hex from public.document d join public.doc_object o on o.project_id = d.project_id and o.sha = d.git_blob_sha
     where d.repository_id = $1 and d.path = $2`, [repo, path]);
  return Buffer.from(res.rows[0].hex, 'hex').toString('utf8');
}

async function run(seed: number): Promise<void> {
  const random = rng(seed);
  const pick = <T>(items: T[]): T => items[Math.floor(random() * items.length)];
  const path = `docs/fuzz/seed-${seed}.canvas`;
  const docId = crypto.randomUUID();
  await createCanvas({ repositoryId: repo, path, docId, operationId: crypto.randomUUID(),
    canvas: { theme: { seed }, nodes: [{ id: 'root', type: 'text', text: 'root', x: 0, y: 0, width: 100, height: 60, custom: { seed } }], edges: [] } });
  const devices: Device[] = clients.map((client) => ({ storage: memoryCanvasStorage(), client, offline: false, conn: null }));
  for (const d of devices) d.conn = await open(d, path);
  let n = 0;
  for (let step = 0; step < STEPS; step++) {
    const device = pick(devices);
    const roll = random();
    if (roll < 0.1) {
      device.offline = !device.offline;
    } else if (roll < 0.17) {
      // The window goes away with whatever it still holds; a new one opens from the device.
      await device.conn!.close();
      device.conn = await open(device, path).catch(async () => {
        // Offline without a cached snapshot cannot happen here: every device opened online first.
        throw new Error(`reopen failed (seed ${seed})`);
      });
    } else {
      const doc = device.conn!.session.doc;
      let live: CanvasNode[];
      try {
        live = readCanvas(doc).nodes;
      } catch {
        // A window opened offline may wait for changes it depends on (delivered before the window
        // went away, never read back): like the editor, it edits nothing it cannot read.
        continue;
      }
      const kind = random();
      if (kind < 0.35 || live.length === 0) {
        const node: CanvasNode = { id: `n${seed}-${++n}`, type: 'text', text: `card ${n}`, x: Math.floor(random() * 1000), y: Math.floor(random() * 1000),
          width: 120, height: 80, unknownField: { step } };
        addCanvasNode(doc, node);
      } else if (kind < 0.65) {
        moveCanvasNode(doc, pick(live).id, { x: Math.floor(random() * 2000) - 1000, y: Math.floor(random() * 2000) - 1000 });
      } else if (kind < 0.8) {
        patchCanvasNode(doc, pick(live).id, { width: 50 + Math.floor(random() * 200) });
      } else if (kind < 0.9) {
        setCanvasColor(doc, 'node', pick(live).id, pick(['1', '2', '#336699', null]));
      } else if (live.length > 1) {
        deleteCanvasNode(doc, pick(live.filter((x) => x.id !== 'root')).id);
      }
    }
    if (random() < 0.3) await new Promise((r) => setTimeout(r, 5));
  }
  for (const d of devices) d.offline = false;
  for (const d of devices) {
    await d.conn!.reconnect();
    await d.conn!.session.flush();
  }
  for (const d of devices) await d.conn!.refresh();
  const server = await readCanvasSnapshot(docId);
  const [one, two] = devices.map((d) => readCanvas(d.conn!.session.doc));
  expect(one, `seed ${seed}`).toEqual(two);
  expect(one, `seed ${seed}`).toEqual(server.canvas);
  expect(server.canvas.theme).toEqual({ seed });
  expect(server.canvas.nodes.find((x) => x.id === 'root')?.custom).toEqual({ seed });

  const { error } = await clients[0].rpc('enqueue_doc_checkpoint', { p_yjs_doc_id: docId });
  expect(error).toBeNull();
  await cloud.checkpoints.idle();
  const file = await gitText(path);
  expect(parseCanvasJson(file)).toEqual(server.canvas);
  expect(file).toBe(exportCanvasJson(server.canvas));
  for (const node of server.canvas.nodes.filter((x) => x.id !== 'root')) expect(node.unknownField).toEqual(expect.objectContaining({ step: expect.any(Number) }));
  for (const d of devices) await d.conn!.close();
}

describe('canvas sync fuzz', () => {
  for (let seed = FIRST_SEED; seed < FIRST_SEED + RUNS; seed++) {
    it(`converges for seed ${seed}`, async () => {
      try {
        await run(seed);
      } catch (e) {
        console.error(`canvas sync fuzz failed with CANVAS_SYNC_FUZZ_SEED=${seed}`);
        throw e;
      }
    });
  }
});
