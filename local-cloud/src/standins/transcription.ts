import { execFile, type ChildProcess } from 'node:child_process';
import { access, constants, mkdtemp, rm, stat, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { delimiter, join } from 'node:path';
import type { Db } from '../db.js';
import type { RoomRecording } from './livekit/service.js';

// Stand-in of the hosted speech-to-text and minutes service. Notes in "processing" are taken one at
// a time: the recording is decoded to 16 kHz mono by ffmpeg, recognised by pocketsphinx with its
// US-English model, and a transcript and plain minutes (written without any AI model) are saved into
// the project's documents through the `document` function, as the note's creator. Each child process
// runs under a time limit and is ended when the cloud closes. Only the local cloud runs this.

export const NO_SPEECH = 'No speech was recognised.';
export const JAPANESE_UNAVAILABLE = 'Japanese transcription is not available in the local cloud';
export const TITLE_FALLBACK = 'Meeting';
const MODEL_DIR = '/usr/share/pocketsphinx/model/en-us';
const EXCERPT_WORDS = 80;

/** Writes one Markdown document as a user; rejects with the document function's error. */
export type DocWriter = (userId: string, repositoryId: string, path: string, markdown: string) => Promise<void>;

export interface TranscriberOptions {
  /** The decoder's program (a name looked up on PATH, or a path). */
  ffmpeg?: string;
  /** The recogniser's program. */
  recognizer?: string;
  /** The folder of the acoustic model, language model and dictionary. */
  modelDir?: string;
  /** PATH to look the programs up on (the process's by default). */
  path?: string;
}

interface NoteRow {
  id: string;
  project_id: string;
  created_by: string;
  title: string;
  status: string;
  language: string | null;
  duration_sec: number;
  notes_markdown: string;
  started_at: Date;
}

/** A document title without the characters file names and links cannot hold. */
export function sanitizeDocTitle(text: string, fallback: string): string {
  const cleaned = text
    .replace(/[[\]#^|\\/:*"<>?]/g, '')
    .replace(/\s+/g, ' ')
    .replace(/^[\s.]+/, '')
    .replace(/[\s.]+$/, '');
  return cleaned === '' ? fallback : cleaned;
}

/** "mm:ss", or "h:mm:ss" from one hour on. */
export function formatDuration(seconds: number): string {
  const total = Number.isFinite(seconds) && seconds > 0 ? Math.floor(seconds) : 0;
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  const two = (n: number) => String(n).padStart(2, '0');
  return h > 0 ? `${h}:${two(m)}:${two(s)}` : `${two(m)}:${two(s)}`;
}

/** The recogniser's output: one utterance a line, blank lines dropped. */
export function utterancesOf(output: string): string[] {
  return output.split('\n').map((line) => line.trim()).filter(Boolean);
}

export function transcriptMarkdown(title: string, date: string, durationSec: number, utterances: string[]): string {
  const body = utterances.length ? utterances.join('\n\n') : NO_SPEECH;
  return `# ${title} - transcript\n\n- Date: ${date}\n- Duration: ${formatDuration(durationSec)}\n\n${body}\n`;
}

/** The first words of what was said, as a quote; the no-speech line when nothing was. */
function excerptOf(utterances: string[]): string {
  const words = utterances.join(' ').split(/\s+/).filter(Boolean);
  return words.length ? `> ${words.slice(0, EXCERPT_WORDS).join(' ')}${words.length > EXCERPT_WORDS ? ' …' : ''}` : `> ${NO_SPEECH}`;
}

export function minutesMarkdown(
  title: string, date: string, durationSec: number, notes: string, utterances: string[], transcriptName: string,
): string {
  const excerpt = excerptOf(utterances);
  return [
    `# ${title} - minutes`,
    '',
    '_These minutes were written by the local cloud without an AI model: they gather the meeting\'s facts, your own notes and an excerpt of the speech-recogniser transcript._',
    '',
    `- Title: ${title}`,
    `- Date: ${date}`,
    `- Duration: ${formatDuration(durationSec)}`,
    `- Transcript: [[${transcriptName}]]`,
    '',
    '## Your notes',
    '',
    notes.trim() ? notes.trim() : '_No notes were taken._',
    '',
    '## Transcript excerpt',
    '',
    excerpt,
    '',
  ].join('\n');
}

/** The notes of an ended call: facts of the call and a transcript excerpt, without any AI model. */
export function callMinutesMarkdown(
  channel: string, date: string, durationSec: number, participants: string[], utterances: string[],
): string {
  const excerpt = excerptOf(utterances);
  return [
    `# ${channel} meeting - minutes`,
    '',
    '_These minutes were written by the local cloud without an AI model: they gather the meeting\'s facts and an excerpt of the speech-recogniser transcript._',
    '',
    `- Channel: ${channel}`,
    `- Date: ${date}`,
    `- Duration: ${formatDuration(durationSec)}`,
    `- Participants: ${participants.length ? participants.join(', ') : 'none recorded'}`,
    '',
    '## Transcript excerpt',
    '',
    excerpt,
    '',
  ].join('\n');
}

class JobFailure extends Error {}

type Job = { kind: 'note'; id: string } | { kind: 'call'; callId: string; recording: RoomRecording | null };

async function isExecutable(file: string): Promise<boolean> {
  try {
    await access(file, constants.X_OK);
    return (await stat(file)).isFile();
  } catch {
    return false;
  }
}

export class MeetingTranscriber {
  private readonly queue: Job[] = [];
  private running: Promise<void> | null = null;
  private readonly children = new Set<ChildProcess>();
  private closed = false;
  private readonly ffmpeg: string;
  private readonly recognizer: string;
  private readonly modelDir: string;
  private readonly searchPath: string;

  constructor(private readonly db: Db, private readonly writeDoc: DocWriter, options: TranscriberOptions = {}) {
    this.ffmpeg = options.ffmpeg ?? 'ffmpeg';
    this.recognizer = options.recognizer ?? 'pocketsphinx_continuous';
    this.modelDir = options.modelDir ?? MODEL_DIR;
    this.searchPath = options.path ?? process.env.PATH ?? '';
  }

  /** Picks up notes left in "processing" (a cloud that stopped mid-job). */
  async resume(): Promise<void> {
    const found = await this.db.query<{ id: string }>(
      `select id from public.meeting_note where status = 'processing' order by finished_at nulls last, started_at`);
    for (const row of found.rows) this.enqueue(row.id);
  }

  /** Queues a note for transcription; a note already waiting is not queued twice. */
  enqueue(noteId: string): void {
    if (this.closed || this.queue.some((job) => job.kind === 'note' && job.id === noteId)) return;
    this.queue.push({ kind: 'note', id: noteId });
    this.running ??= this.drain();
  }

  /**
   * Queues the notes of an ended call: its recorded audio is mixed, recognised and saved as the
   * call's "transcript" and "minutes" notes; the recording's folder is removed afterwards.
   */
  enqueueCall(callId: string, recording: RoomRecording | null): void {
    if (this.closed) {
      void this.discard(recording);
      return;
    }
    this.queue.push({ kind: 'call', callId, recording });
    this.running ??= this.drain();
  }

  /** Removes a recording that nobody will transcribe. */
  async discard(recording: RoomRecording | null): Promise<void> {
    if (recording) await rm(recording.dir, { recursive: true, force: true });
  }

  /** Resolves once every queued note was handled. */
  async idle(): Promise<void> {
    while (this.running) await this.running;
  }

  /** Takes no more jobs and ends the running one's child process. */
  async close(): Promise<void> {
    this.closed = true;
    for (const job of this.queue.splice(0)) if (job.kind === 'call') await this.discard(job.recording);
    for (const child of this.children) child.kill('SIGKILL');
    await this.idle();
  }

  private async drain(): Promise<void> {
    try {
      while (this.queue.length && !this.closed) {
        const job = this.queue.shift()!;
        if (job.kind === 'call') {
          await this.processCall(job.callId, job.recording);
          continue;
        }
        const noteId = job.id;
        try {
          await this.process(noteId);
        } catch (e) {
          if (this.closed) return;
          const message = e instanceof JobFailure ? e.message : 'Transcription failed';
          if (!(e instanceof JobFailure)) console.error('[local-cloud] transcription failed:', e);
          await this.db.query(
            `update public.meeting_note set status = 'failed', error = $2 where id = $1 and status = 'processing'`, [noteId, message]);
        }
      }
    } finally {
      this.running = null;
    }
  }

  /** The full path of a program, or null when it cannot be found. */
  private async locate(program: string): Promise<string | null> {
    if (program.includes('/')) return (await isExecutable(program)) ? program : null;
    for (const dir of this.searchPath.split(delimiter).filter(Boolean)) {
      const candidate = join(dir, program);
      if (await isExecutable(candidate)) return candidate;
    }
    return null;
  }

  /** The engine's parts, or a failure naming the Debian packages that are missing. */
  private async engine(): Promise<{ ffmpeg: string; recognizer: string }> {
    const ffmpeg = await this.locate(this.ffmpeg);
    const recognizer = await this.locate(this.recognizer);
    const model = await Promise.all(
      ['en-us/mdef', 'en-us.lm.bin', 'cmudict-en-us.dict'].map((f) => access(join(this.modelDir, f)).then(() => true, () => false)));
    const missing = [
      ...(recognizer ? [] : ['pocketsphinx']),
      ...(model.every(Boolean) ? [] : ['pocketsphinx-en-us']),
      ...(ffmpeg ? [] : ['ffmpeg']),
    ];
    if (missing.length) {
      throw new JobFailure(`The transcription engine is not installed: install the Debian package${missing.length > 1 ? 's' : ''} ${missing.join(', ')}`);
    }
    return { ffmpeg: ffmpeg!, recognizer: recognizer! };
  }

  private run(file: string, args: string[], timeoutMs: number): Promise<string> {
    return new Promise((resolve, reject) => {
      const child = execFile(file, args, { timeout: timeoutMs, killSignal: 'SIGKILL', maxBuffer: 64 * 1024 * 1024, encoding: 'utf8' },
        (error, stdout) => {
          this.children.delete(child);
          if (error) reject(new JobFailure(error.killed && !this.closed ? 'Transcription took too long' : 'The recording could not be transcribed'));
          else resolve(stdout);
        });
      this.children.add(child);
    });
  }

  private async process(noteId: string): Promise<void> {
    const found = await this.db.query<NoteRow>(
      `select id, project_id, created_by, title, status, language, duration_sec, notes_markdown, started_at
       from public.meeting_note where id = $1`, [noteId]);
    const note = found.rows[0];
    if (!note || note.status !== 'processing') return;
    if (note.language === 'ja') throw new JobFailure(JAPANESE_UNAVAILABLE);
    const engine = await this.engine();
    const audio = await this.db.query<{ data: Uint8Array }>(
      `select data from storage.objects where bucket_id = 'meeting-audio' and name = $1`, [`${note.project_id}/${note.id}/audio`]);
    if (!audio.rows[0]) throw new JobFailure('The recording was not found');
    const repo = await this.db.query<{ id: string }>(
      `select id from public.repository where project_id = $1 and is_docs order by created_at limit 1`, [note.project_id]);
    if (!repo.rows[0]) throw new JobFailure('The project has no docs repository to save the notes to');

    const dir = await mkdtemp(join(tmpdir(), 'vexlor-meeting-'));
    let utterances: string[];
    try {
      const input = join(dir, 'recording');
      await writeFile(input, audio.rows[0].data);
      utterances = await this.recognise(engine, [input], dir, note.duration_sec);
    } finally {
      await rm(dir, { recursive: true, force: true });
    }
    if (this.closed) return;

    const title = sanitizeDocTitle(note.title, TITLE_FALLBACK);
    const date = note.started_at.toISOString().slice(0, 10);
    const base = await this.freeBase(repo.rows[0].id, `docs/meetings/${date} ${title}`);
    const transcriptPath = `${base} - transcript.md`;
    const minutesPath = `${base} - minutes.md`;
    const transcriptName = transcriptPath.slice(transcriptPath.lastIndexOf('/') + 1, -3);
    try {
      await this.writeDoc(note.created_by, repo.rows[0].id, transcriptPath, transcriptMarkdown(title, date, note.duration_sec, utterances));
      await this.writeDoc(note.created_by, repo.rows[0].id, minutesPath,
        minutesMarkdown(title, date, note.duration_sec, note.notes_markdown, utterances, transcriptName));
    } catch (e) {
      throw new JobFailure(`The notes could not be saved: ${e instanceof Error ? e.message : String(e)}`);
    }
    await this.db.query(
      `update public.meeting_note set status = 'ready', error = null, transcript_path = $2, minutes_path = $3
       where id = $1 and status = 'processing'`, [note.id, transcriptPath, minutesPath]);
  }

  /**
   * Decodes (and mixes, for several inputs) recordings to 16 kHz mono in `dir` and recognises the
   * speech; answers the utterances.
   */
  private async recognise(engine: { ffmpeg: string; recognizer: string }, inputs: string[], dir: string, durationSec: number): Promise<string[]> {
    // Generous for any machine: decoding and recognition run well below real time.
    const limit = 60_000 + durationSec * 2000;
    const decode = (from: string[], to: string, mix: string[]) =>
      this.run(engine.ffmpeg, ['-nostdin', '-loglevel', 'error', '-y', ...from.flatMap((file) => ['-i', file]), ...mix, '-ac', '1', '-ar', '16000', '-f', 'wav', to], limit);
    // Each recording is decoded on its own first: one that holds no audio (a participant whose
    // sound never arrived) is left out rather than failing the whole call's transcript.
    const parts: string[] = [];
    for (const [index, input] of inputs.entries()) {
      const part = join(dir, `part-${index + 1}.wav`);
      try {
        await decode([input], part, ['-vn']);
        parts.push(part);
      } catch (e) {
        if (this.closed || inputs.length === 1) throw e;
      }
    }
    if (!parts.length) throw new JobFailure('The recording could not be transcribed');
    let wav = parts[0]!;
    if (parts.length > 1) {
      wav = join(dir, 'speech.wav');
      await decode(parts, wav, ['-filter_complex', `amix=inputs=${parts.length}:duration=longest:normalize=0`]);
    }
    const output = await this.run(engine.recognizer, [
      '-infile', wav,
      '-hmm', join(this.modelDir, 'en-us'),
      '-lm', join(this.modelDir, 'en-us.lm.bin'),
      '-dict', join(this.modelDir, 'cmudict-en-us.dict'),
      '-logfn', '/dev/null',
    ], limit);
    return utterancesOf(output);
  }

  /** Writes an ended call's transcript and minutes; a recognition failure is told in the transcript. */
  private async processCall(callId: string, recording: RoomRecording | null): Promise<void> {
    try {
      const found = await this.db.query<{ name: string | null; started_at: Date; ended_at: Date | null }>(
        `select ch.name, c.started_at, c.ended_at from public.call c join public.channel ch on ch.id = c.channel_id where c.id = $1`, [callId]);
      const call = found.rows[0];
      if (!call) return;
      const durationSec = Math.max(0, Math.round(((call.ended_at ?? new Date()).getTime() - call.started_at.getTime()) / 1000));
      const files = recording?.files ?? [];
      let utterances: string[] = [];
      let failure: string | null = null;
      if (files.length) {
        try {
          utterances = await this.recognise(await this.engine(), files.map((f) => f.path), recording!.dir, durationSec);
        } catch (e) {
          if (this.closed) return;
          failure = e instanceof JobFailure ? e.message : 'Transcription failed';
          if (!(e instanceof JobFailure)) console.error('[local-cloud] call transcription failed:', e);
        }
      }
      const channel = call.name ? `#${call.name}` : 'Direct message';
      const date = call.started_at.toISOString().slice(0, 10);
      const participants = [...new Set(files.map((f) => f.name).filter(Boolean))];
      const transcript = failure
        ? `# ${channel} meeting - transcript\n\n_${failure}._\n`
        : transcriptMarkdown(`${channel} meeting`, date, durationSec, utterances);
      await this.db.query(
        `insert into public.call_note (call_id, kind, markdown) values ($1, 'transcript', $2), ($1, 'minutes', $3)
         on conflict (call_id, kind) do update set markdown = excluded.markdown`,
        [callId, transcript, callMinutesMarkdown(channel, date, durationSec, participants, utterances)]);
    } catch (e) {
      console.error('[local-cloud] call notes failed:', e);
    } finally {
      await this.discard(recording);
    }
  }

  /** The base path of a note's documents: a number is added while another document holds the name. */
  private async freeBase(repositoryId: string, base: string): Promise<string> {
    for (let n = 1; ; n++) {
      const candidate = n === 1 ? base : `${base} (${n})`;
      const taken = await this.db.query(
        `select 1 from public.document where repository_id = $1 and path in ($2, $3)`,
        [repositoryId, `${candidate} - transcript.md`, `${candidate} - minutes.md`]);
      if (!taken.rows.length) return candidate;
    }
  }
}
