import { execFile, type ChildProcess } from 'node:child_process';
import { access, constants, mkdtemp, rm, stat, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { delimiter, join } from 'node:path';
import type { Db } from '../db.js';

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

export function minutesMarkdown(
  title: string, date: string, durationSec: number, notes: string, utterances: string[], transcriptName: string,
): string {
  const words = utterances.join(' ').split(/\s+/).filter(Boolean);
  const excerpt = words.length
    ? `> ${words.slice(0, EXCERPT_WORDS).join(' ')}${words.length > EXCERPT_WORDS ? ' …' : ''}`
    : `> ${NO_SPEECH}`;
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

class JobFailure extends Error {}

async function isExecutable(file: string): Promise<boolean> {
  try {
    await access(file, constants.X_OK);
    return (await stat(file)).isFile();
  } catch {
    return false;
  }
}

export class MeetingTranscriber {
  private readonly queue: string[] = [];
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
    if (this.closed || this.queue.includes(noteId)) return;
    this.queue.push(noteId);
    this.running ??= this.drain();
  }

  /** Resolves once every queued note was handled. */
  async idle(): Promise<void> {
    while (this.running) await this.running;
  }

  /** Takes no more jobs and ends the running one's child process. */
  async close(): Promise<void> {
    this.closed = true;
    this.queue.length = 0;
    for (const child of this.children) child.kill('SIGKILL');
    await this.idle();
  }

  private async drain(): Promise<void> {
    try {
      while (this.queue.length && !this.closed) {
        const noteId = this.queue.shift()!;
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
      const wav = join(dir, 'speech.wav');
      await writeFile(input, audio.rows[0].data);
      // Generous for any machine: decoding and recognition run well below real time.
      const limit = 60_000 + note.duration_sec * 2000;
      await this.run(engine.ffmpeg, ['-nostdin', '-loglevel', 'error', '-y', '-i', input, '-vn', '-ac', '1', '-ar', '16000', '-f', 'wav', wav], limit);
      const output = await this.run(engine.recognizer, [
        '-infile', wav,
        '-hmm', join(this.modelDir, 'en-us'),
        '-lm', join(this.modelDir, 'en-us.lm.bin'),
        '-dict', join(this.modelDir, 'cmudict-en-us.dict'),
        '-logfn', '/dev/null',
      ], limit);
      utterances = utterancesOf(output);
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
