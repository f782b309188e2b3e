// Meeting notes: (1) the transcription stand-in's time for a 60 s spoken recording against the
// recording's own length (goal <= 1.0x: faster than real time); (2) `finalize`'s answer against a
// plain REST update of the same note row, through the loopback server in the same run (goal <= 2x:
// recognition runs after the reply).
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createClient } from '@supabase/supabase-js';
import WebSocket from 'ws';
import { openDatabase } from '../src/database.js';
import { LocalCloud } from '../src/handler.js';
import { listen } from '../src/server.js';

const RUNS = Number(process.env.BENCH_RUNS || 21);
const AUDIO_SECONDS = 60;
const PROJECT = '00000000-0000-4000-8000-0000000000c0';
const scratch = mkdtempSync(join(tmpdir(), 'vexlor-meeting-bench-'));

// 60 s of speech: the fixture's sentences spoken over and over, cut to the length, as WebM/Opus.
const text = Array.from({ length: 12 }, () => 'hello world. the meeting starts today. we will send the reports on friday.').join(' ');
execFileSync('espeak-ng', ['-v', 'en-us+klatt', '-s', '150', '-w', join(scratch, 'speech.wav'), text]);
const ffmpeg = (args: string[]) => execFileSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', ...args]);
ffmpeg(['-stream_loop', '-1', '-i', join(scratch, 'speech.wav'), '-t', String(AUDIO_SECONDS), '-c:a', 'libopus', '-b:a', '32k', join(scratch, 'long.webm')]);
ffmpeg(['-i', join(scratch, 'speech.wav'), '-t', '1', '-c:a', 'libopus', join(scratch, 'short.webm')]);
const long = new Uint8Array(readFileSync(join(scratch, 'long.webm')));
const short = new Uint8Array(readFileSync(join(scratch, 'short.webm')));

const db = await openDatabase({ seed: true });
// Plenty of credits for every note the bench starts.
await db.query(`update public.workspace set overage_enabled = true`);
const cloud = await LocalCloud.create({ db });
const server = await listen(cloud, 0);
const client = createClient(server.url, cloud.settings.publishableKey, {
  auth: { persistSession: false, autoRefreshToken: false },
  realtime: { transport: WebSocket as never },
});
const { error } = await client.auth.signInWithPassword({ email: 'demo@vexlor.local', password: 'vexlor-demo' });
if (error) throw error;

async function call(body: Record<string, unknown>) {
  const { data, error: failure } = await client.functions.invoke('meeting-note', { body });
  if (failure) throw failure;
  return data.result;
}
async function uploaded(bytes: Uint8Array<ArrayBuffer>) {
  const { note, upload } = await call({ action: 'start', projectId: PROJECT, title: 'Bench', language: null, mimeType: 'audio/webm;codecs=opus' });
  const { error: failure } = await client.storage.from('meeting-audio').upload(upload.path, new Blob([bytes], { type: 'audio/webm' }), { upsert: true });
  if (failure) throw failure;
  return { id: note.id as string, path: upload.path as string };
}
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

try {
  // (1) Transcription of 60 s of speech, from the hand-over to "ready".
  const note = await uploaded(long);
  const started = performance.now();
  await call({ action: 'finalize', noteId: note.id, audioPath: note.path, durationSec: AUDIO_SECONDS });
  await cloud.standins.transcription.idle();
  const transcribeMs = performance.now() - started;
  const status = (await db.query<{ status: string }>(`select status from public.meeting_note where id = $1`, [note.id])).rows[0].status;
  if (status !== 'ready') throw new Error(`the note ended ${status}`);
  const speed = transcribeMs / (AUDIO_SECONDS * 1000);

  // (2) finalize's answer against a plain update of a note row, alternated so both see the same load.
  const finalizeMs: number[] = [];
  const updateMs: number[] = [];
  for (let i = 0; i < RUNS + 2; i++) {
    const n = await uploaded(short);
    await cloud.standins.transcription.idle();
    let t = performance.now();
    const { error: failure } = await client.from('meeting_note').update({ notes_markdown: `run ${i}` }).eq('id', n.id);
    if (failure) throw failure;
    const update = performance.now() - t;
    t = performance.now();
    await call({ action: 'finalize', noteId: n.id, audioPath: n.path, durationSec: 1 });
    const finalize = performance.now() - t;
    if (i >= 2) {
      updateMs.push(update);
      finalizeMs.push(finalize);
    }
  }
  const ratio = median(finalizeMs) / median(updateMs);
  console.log(`transcription of ${AUDIO_SECONDS} s of speech: ${(transcribeMs / 1000).toFixed(2)} s; ratio to the audio ${speed.toFixed(2)} (goal <= 1.0)`);
  console.log(`finalize answer: median ${median(finalizeMs).toFixed(2)} ms; plain REST update: ${median(updateMs).toFixed(2)} ms; ratio ${ratio.toFixed(2)} (goal <= 2)`);
  process.exitCode = speed <= 1.0 && ratio <= 2 ? 0 : 1;
} finally {
  await cloud.standins.transcription.idle();
  await server.close();
  await cloud.close();
  await db.close();
  rmSync(scratch, { recursive: true, force: true });
}
