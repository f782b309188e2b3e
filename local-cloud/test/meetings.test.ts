import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createClient, type SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { LocalCloud } from '../src/handler.js';
import { JAPANESE_UNAVAILABLE, NO_SPEECH } from '../src/standins/transcription.js';
import { BASE_URL, DEMO, freshDb, memoryStorage, startCloud, type TestCloud } from './support.js';

// Meeting notes against the real transcription stand-in: Debian's espeak-ng speaks a fixed text, the
// recording is encoded as the browser's recorders would (WebM/Opus, MP4/AAC), and pocketsphinx with
// the Debian US-English model recognises it.

// Recognition is real work for the processor: give a small, busy machine room.
vi.setConfig({ testTimeout: 180_000 });

const LABS_PROJECT = '00000000-0000-4000-8000-0000000000c2';
const SPOKEN = 'hello world. the meeting starts today. we will send the reports on friday.';
/** Words the Debian model recognises in the spoken fixture, whichever encoding carried it. */
const PINNED_WORDS = ['hello', 'world', 'starts', 'today', 'send', 'reports', 'friday'];

const scratch = mkdtempSync(join(tmpdir(), 'vexlor-meeting-test-'));
let t: TestCloud;
let owner: SupabaseClient;
let teammate: SupabaseClient;
let speechWebm: Uint8Array<ArrayBuffer>;
let speechMp4: Uint8Array<ArrayBuffer>;
let silenceWebm: Uint8Array<ArrayBuffer>;

function encode(input: string[], output: string, codec: string[]): Uint8Array<ArrayBuffer> {
  const file = join(scratch, output);
  execFileSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', ...input, ...codec, file]);
  return new Uint8Array(readFileSync(file));
}

interface Answer {
  status: number;
  body: any;
}

async function call(client: SupabaseClient, body: Record<string, unknown>): Promise<Answer> {
  const { data, error } = await client.functions.invoke('meeting-note', { body });
  if (!error) return { status: 200, body: data };
  const response = (error as { context?: Response }).context;
  if (!response) throw error;
  return { status: response.status, body: await response.text() };
}

async function ok(client: SupabaseClient, body: Record<string, unknown>): Promise<any> {
  const answer = await call(client, body);
  expect(answer.status, JSON.stringify(answer.body)).toBe(200);
  return answer.body.result;
}

async function startNote(client: SupabaseClient, fields: Record<string, unknown> = {}) {
  return ok(client, { action: 'start', projectId: DEMO.project, title: 'Weekly sync', language: null, mimeType: 'audio/webm;codecs=opus', ...fields });
}

async function upload(client: SupabaseClient, path: string, bytes: Uint8Array<ArrayBuffer>, contentType = 'audio/webm') {
  const { error } = await client.storage.from('meeting-audio').upload(path, new Blob([bytes], { type: contentType }), { upsert: true, contentType });
  return error;
}

async function noteRow(id: string) {
  return (await t.db.query<Record<string, any>>(`select * from public.meeting_note where id = $1`, [id])).rows[0];
}

async function docBody(path: string): Promise<string | undefined> {
  const res = await t.db.query<{ body: string }>(
    `select d.body from public.document d join public.repository r on r.id = d.repository_id
     where r.project_id = $1 and r.is_docs and d.path = $2`, [DEMO.project, path]);
  return res.rows[0]?.body;
}

/** A client of another cloud, signed in as the demo user. */
async function demoClientOf(cloud: LocalCloud): Promise<SupabaseClient> {
  const client = createClient(BASE_URL, cloud.settings.publishableKey, {
    global: { fetch: cloud.fetch },
    auth: { persistSession: false, autoRefreshToken: false, flowType: 'pkce', storage: memoryStorage() },
    realtime: { transport: cloud.WebSocket as never },
  });
  const { error } = await client.auth.signInWithPassword({ email: DEMO.emailA, password: DEMO.password });
  if (error) throw error;
  return client;
}

/** Records a note through to "processing" and waits until the stand-in has handled it. */
async function recordAndFinish(bytes: Uint8Array<ArrayBuffer>, fields: Record<string, unknown> = {}, cloud: LocalCloud = t.cloud, client = owner) {
  const { note, upload: target } = await startNote(client, fields);
  expect(await upload(client, target.path, bytes)).toBeNull();
  const finalized = await ok(client, { action: 'finalize', noteId: note.id, audioPath: target.path, durationSec: 6 });
  expect(finalized.note.status).toBe('processing');
  await cloud.standins.transcription.idle();
  return noteRow(note.id);
}

beforeAll(async () => {
  const wav = join(scratch, 'speech.wav');
  execFileSync('espeak-ng', ['-v', 'en-us+klatt', '-s', '150', '-w', wav, SPOKEN]);
  speechWebm = encode(['-i', wav], 'speech.webm', ['-c:a', 'libopus', '-b:a', '32k']);
  speechMp4 = encode(['-i', wav], 'speech.m4a', ['-c:a', 'aac', '-f', 'mp4']);
  silenceWebm = encode(['-f', 'lavfi', '-i', 'anullsrc=r=48000:cl=mono', '-t', '3'], 'silence.webm', ['-c:a', 'libopus']);
  t = await startCloud();
  owner = await t.signedIn(DEMO.emailA);
  teammate = await t.signedIn(DEMO.emailB);
});
afterAll(async () => {
  await t.close();
  rmSync(scratch, { recursive: true, force: true });
});

describe('meeting-note: recording to minutes', () => {
  it('transcribes an uploaded recording into transcript and minutes documents', async () => {
    const before = await t.db.query<{ n: number }>(`select count(*)::int as n from public.credit_usage where feature like 'meeting%'`);
    const { note, upload: target } = await startNote(owner, { title: 'Weekly: sync?' });
    expect(note).toMatchObject({ status: 'recording', projectId: DEMO.project, createdBy: DEMO.userA, title: 'Weekly: sync?' });
    expect(target).toEqual({ bucket: 'meeting-audio', path: `${DEMO.project}/${note.id}/audio` });
    const after = await t.db.query<{ feature: string; credits: number }>(
      `select feature, credits from public.credit_usage where feature like 'meeting%' order by created_at desc, feature limit 2`);
    expect((await t.db.query<{ n: number }>(`select count(*)::int as n from public.credit_usage where feature like 'meeting%'`)).rows[0].n)
      .toBe(before.rows[0].n + 2);
    expect(after.rows.map((r) => r.feature).sort()).toEqual(['meeting_minutes', 'meeting_stt']);

    await owner.from('meeting_note').update({ notes_markdown: 'Decided: ship on **Friday**' }).eq('id', note.id);
    expect(await upload(owner, target.path, speechWebm)).toBeNull();
    // Overwriting the same path is allowed (a retried upload).
    expect(await upload(owner, target.path, speechWebm)).toBeNull();
    const finalized = await ok(owner, { action: 'finalize', noteId: note.id, audioPath: target.path, durationSec: 6 });
    expect(finalized.note).toMatchObject({ status: 'processing', durationSec: 6 });
    // Finalize answered before recognition; a second finalize answers the note as it is.
    expect((await ok(owner, { action: 'finalize', noteId: note.id, audioPath: target.path, durationSec: 6 })).note.id).toBe(note.id);
    await t.cloud.standins.transcription.idle();

    const row = await noteRow(note.id);
    expect(row).toMatchObject({ status: 'ready', error: null });
    const date = new Date(row.started_at).toISOString().slice(0, 10);
    expect(row.transcript_path).toBe(`docs/meetings/${date} Weekly sync - transcript.md`);
    expect(row.minutes_path).toBe(`docs/meetings/${date} Weekly sync - minutes.md`);
    const transcript = (await docBody(row.transcript_path))!;
    for (const word of PINNED_WORDS) expect(transcript).toMatch(new RegExp(`\\b${word}\\b`));
    const minutes = (await docBody(row.minutes_path))!;
    expect(minutes).toContain('without an AI model');
    expect(minutes).toContain('Decided: ship on **Friday**');
    expect(minutes).toContain('- Duration: 00:06');
    expect(minutes).toMatch(/> hello world/);
  });

  it('decodes MP4/AAC as the desktop web view records it, and numbers a second note of the same name', async () => {
    const first = await recordAndFinish(speechMp4, { title: 'Standup', mimeType: 'audio/mp4' });
    const second = await recordAndFinish(speechMp4, { title: 'Standup', mimeType: 'audio/mp4' });
    expect(first.status).toBe('ready');
    for (const word of PINNED_WORDS) expect(await docBody(first.transcript_path)).toContain(word);
    expect(second.transcript_path).toMatch(/ Standup \(2\) - transcript\.md$/);
  });

  it.each([
    ['silence', () => silenceWebm, null, { status: 'ready', error: null }],
    ['a Japanese note', () => speechWebm, 'ja', { status: 'failed', error: JAPANESE_UNAVAILABLE, transcript_path: null }],
  ])('handles %s', async (_name, bytes, language, expected) => {
    const row = await recordAndFinish(bytes(), { language, title: '' });
    expect(row).toMatchObject(expected);
    if (row.status === 'ready') {
      expect(row.transcript_path).toMatch(/ Meeting - transcript\.md$/);
      expect(await docBody(row.transcript_path)).toContain(NO_SPEECH);
    }
  });

  it('refuses finalize before the upload, with another path or a bad duration', async () => {
    const { note, upload: target } = await startNote(owner);
    expect((await call(owner, { action: 'finalize', noteId: note.id, audioPath: target.path, durationSec: 3 })).status).toBe(409);
    await upload(owner, target.path, speechWebm);
    for (const [audioPath, durationSec] of [[`${DEMO.project}/${DEMO.project}/audio`, 3], [target.path, 0], [target.path, 1.5], [target.path, 20_000]]) {
      expect((await call(owner, { action: 'finalize', noteId: note.id, audioPath, durationSec })).status).toBe(400);
    }
    expect((await noteRow(note.id)).status).toBe('recording');
  });

  it('answers credits_exhausted where the workspace has no credits left, and creates no note', async () => {
    const count = async () => (await t.db.query<{ n: number }>(`select count(*)::int as n from public.meeting_note where project_id = $1`, [LABS_PROJECT])).rows[0].n;
    const answer = await call(owner, { action: 'start', projectId: LABS_PROJECT, title: 'Labs', language: null, mimeType: '' });
    expect(answer.status).toBe(402);
    expect(answer.body).toContain('credits_exhausted');
    expect(await count()).toBe(0);
  });

  it('cancel removes the note and its recording', async () => {
    const { note, upload: target } = await startNote(owner);
    await upload(owner, target.path, speechWebm);
    expect(await ok(owner, { action: 'cancel', noteId: note.id })).toEqual({});
    expect(await noteRow(note.id)).toBeUndefined();
    const objects = await t.db.query(`select 1 from storage.objects where bucket_id = 'meeting-audio' and name = $1`, [target.path]);
    expect(objects.rows).toHaveLength(0);
  });
});

describe('meeting-note: who may do what', () => {
  it('lets project members read, and only the creator edit texts, upload, finalize, cancel and delete', async () => {
    const { note, upload: target } = await startNote(owner);
    const { data: seen } = await teammate.from('meeting_note').select('id, title, status').eq('id', note.id);
    expect(seen).toEqual([{ id: note.id, title: 'Weekly sync', status: 'recording' }]);

    const { data: notEdited } = await teammate.from('meeting_note').update({ title: 'Mine now' }).eq('id', note.id).select();
    expect(notEdited).toEqual([]);
    expect(await upload(teammate, target.path, speechWebm)).not.toBeNull();
    for (const action of ['finalize', 'cancel', 'retry']) {
      expect((await call(teammate, { action, noteId: note.id, audioPath: target.path, durationSec: 2 })).status).toBe(403);
    }
    // Status and paths change only through the function.
    const { error: statusEdit } = await owner.from('meeting_note').update({ status: 'ready' }).eq('id', note.id);
    expect(statusEdit).not.toBeNull();
    const { data: renamed } = await owner.from('meeting_note').update({ title: 'Renamed' }).eq('id', note.id).select('title');
    expect(renamed).toEqual([{ title: 'Renamed' }]);

    await upload(owner, target.path, speechWebm);
    const { data: ownAudio } = await owner.storage.from('meeting-audio').download(target.path);
    expect(ownAudio?.size).toBe(speechWebm.length);
    const { data: theirs } = await teammate.storage.from('meeting-audio').download(target.path);
    expect(theirs).toBeNull();

    await teammate.from('meeting_note').delete().eq('id', note.id);
    expect(await noteRow(note.id)).toBeDefined();
    await owner.from('meeting_note').delete().eq('id', note.id);
    expect(await noteRow(note.id)).toBeUndefined();
    expect((await t.db.query(`select 1 from storage.objects where name = $1`, [target.path])).rows).toHaveLength(0);
  });

  it('refuses a start in a project the caller cannot see, and bad fields', async () => {
    const stranger = t.client();
    await stranger.auth.signUp({ email: 'meeting-stranger@example.test', password: 'stranger-pw' });
    expect((await call(stranger, { action: 'start', projectId: DEMO.project, title: '', language: null, mimeType: '' })).status).toBe(404);
    for (const fields of [{ language: 'fr' }, { mimeType: 'video/x-matroska' }, { title: 'x'.repeat(201) }, { projectId: 'nope' }]) {
      expect((await call(owner, { action: 'start', projectId: DEMO.project, title: '', language: null, mimeType: '', ...fields })).status).toBe(400);
    }
  });
});

describe('meeting-note: a missing engine', () => {
  it('fails naming the missing packages, and a retry once it is there writes the notes', async () => {
    const db = await freshDb();
    const broken = await LocalCloud.create({ db, transcription: { path: join(scratch, 'no-such-bin'), modelDir: join(scratch, 'no-model') } });
    const client = await demoClientOf(broken);
    try {
      const { data } = await client.functions.invoke('meeting-note', { body: { action: 'start', projectId: DEMO.project, title: 'Retro', language: 'en', mimeType: '' } });
      const { note, upload: target } = data.result;
      await client.storage.from('meeting-audio').upload(target.path, new Blob([speechWebm]), { upsert: true, contentType: 'audio/webm' });
      await client.functions.invoke('meeting-note', { body: { action: 'finalize', noteId: note.id, audioPath: target.path, durationSec: 5 } });
      await broken.standins.transcription.idle();
      const failed = (await db.query<Record<string, any>>(`select status, error from public.meeting_note where id = $1`, [note.id])).rows[0];
      expect(failed.status).toBe('failed');
      expect(failed.error).toContain('pocketsphinx, pocketsphinx-en-us, ffmpeg');
      await broken.close();

      const fixed = await LocalCloud.create({ db });
      try {
        const again = await demoClientOf(fixed);
        const { data: retried } = await again.functions.invoke('meeting-note', { body: { action: 'retry', noteId: note.id } });
        expect(retried.result.note.status).toBe('processing');
        await fixed.standins.transcription.idle();
        const ready = (await db.query<Record<string, any>>(`select status, transcript_path from public.meeting_note where id = $1`, [note.id])).rows[0];
        expect(ready.status).toBe('ready');
        expect(ready.transcript_path).toMatch(/ Retro - transcript\.md$/);
      } finally {
        await fixed.close();
      }
    } finally {
      await broken.close().catch(() => {});
      await db.close();
    }
  });
});
