import { randomUUID } from 'node:crypto';
import { asCaller, SERVICE, type Db, type Tx } from '../db.js';

/**
 * Stand-in for the hosted managed agent. It does no reasoning: each instruction or message plays one
 * scripted turn, an event every `stepMs`, each stored in `agent_session_event` and broadcast as
 * "agent-event" on the session's private topic in the same transaction (sent when it commits, through
 * the cloud's one broadcast service). A turn is: status "running", a thought, the action
 * `list_work_items` on the project, a plain-text reply beginning "Local stand-in agent:" that quotes
 * the instruction verbatim, and a question back. An instruction beginning "fail:" ends in an `error`
 * event instead; `interrupt` cancels what is left and ends the session.
 */

export const STANDIN_REPLY_PREFIX = 'Local stand-in agent:';
export const STANDIN_QUESTION = 'Should I go on with this, or change the plan first?';

/** An event as the front end takes it (and as `sync` replays it). */
export interface AgentEvent {
  id: string;
  kind: 'thought' | 'action' | 'response' | 'elicitation' | 'error' | 'status';
  text?: string;
  toolName?: string;
  detail?: string;
  status?: string;
}

type Step = Omit<AgentEvent, 'id'> & { sessionStatus?: string };

export const agentTopic = (sessionId: string) => `agent-session:${sessionId}`;

interface Playing {
  timer: ReturnType<typeof setTimeout> | null;
  queue: Step[][];
  current: Step[];
}

export class ManagedAgentStandin {
  /** Pause between two events of a turn. */
  stepMs = 150;
  private playing = new Map<string, Playing>();
  private stopped = false;

  constructor(private readonly db: Db) {}

  /** The events of one turn for an instruction or message in a project. */
  static script(text: string, projectName: string): Step[] {
    const head: Step[] = [
      { kind: 'status', status: 'running', sessionStatus: 'working' },
      { kind: 'thought', text: `Reading the project "${projectName}" before answering.` },
      { kind: 'action', toolName: 'list_work_items', detail: projectName },
    ];
    if (text.startsWith('fail:')) {
      const reason = text.slice('fail:'.length).trim() || 'the stand-in was asked to fail';
      return [...head, { kind: 'error', text: `The agent failed: ${reason}`, sessionStatus: 'failed' }];
    }
    return [
      ...head,
      { kind: 'response', text: `${STANDIN_REPLY_PREFIX} you asked "${text}".` },
      { kind: 'elicitation', text: STANDIN_QUESTION, sessionStatus: 'awaiting_input' },
    ];
  }

  /** Plays a turn after any turn still playing in the session. */
  play(sessionId: string, text: string, projectName: string): void {
    if (this.stopped) return;
    const steps = ManagedAgentStandin.script(text, projectName);
    const entry = this.playing.get(sessionId);
    if (entry) {
      entry.queue.push(steps);
      return;
    }
    this.playing.set(sessionId, { timer: null, queue: [], current: steps });
    this.schedule(sessionId);
  }

  /** Drops what is left of the session's turns; answers whether anything was playing. */
  cancel(sessionId: string): boolean {
    const entry = this.playing.get(sessionId);
    if (!entry) return false;
    if (entry.timer) clearTimeout(entry.timer);
    this.playing.delete(sessionId);
    return true;
  }

  /** Whether a turn of the session is still playing. */
  isPlaying(sessionId: string): boolean {
    return this.playing.has(sessionId);
  }

  /** Stops every turn (the cloud is closing). */
  stop(): void {
    this.stopped = true;
    for (const id of [...this.playing.keys()]) this.cancel(id);
  }

  private schedule(sessionId: string): void {
    const entry = this.playing.get(sessionId);
    if (!entry) return;
    entry.timer = setTimeout(() => void this.step(sessionId), this.stepMs);
  }

  private async step(sessionId: string): Promise<void> {
    const entry = this.playing.get(sessionId);
    if (!entry || this.stopped) return;
    entry.timer = null;
    const step = entry.current.shift();
    if (step) {
      try {
        await asCaller(this.db, SERVICE, (tx) => emit(tx, sessionId, step));
      } catch (error) {
        console.error('[local-cloud] managed agent stand-in: an event could not be stored:', (error as Error).message);
        this.cancel(sessionId);
        return;
      }
    }
    if (this.playing.get(sessionId) !== entry) return;
    if (entry.current.length === 0) {
      const next = entry.queue.shift();
      if (!next) {
        this.playing.delete(sessionId);
        return;
      }
      entry.current = next;
    }
    this.schedule(sessionId);
  }
}

/**
 * Stores one event of a session, moves the session's status and activity time, and broadcasts
 * the event on the session's topic when the transaction commits.
 */
export async function emit(tx: Tx, sessionId: string, step: Step): Promise<AgentEvent> {
  const { sessionStatus, ...fields } = step;
  const event: AgentEvent = { id: randomUUID(), ...fields };
  const body = event.kind === 'action' ? (event.toolName ?? '') : event.kind === 'status' ? (event.status ?? '') : (event.text ?? '');
  await tx.query(
    `insert into public.agent_session_event (id, session_id, kind, body, payload) values ($1::uuid, $2::uuid, $3, $4, $5::jsonb)`,
    [event.id, sessionId, event.kind, body, JSON.stringify(event)],
  );
  await tx.query(
    `update public.agent_session set last_activity_at = now(), updated_at = now(),
            status = coalesce($2::text, status), error = case when $2::text = 'failed' then 'agent_error' else error end
      where id = $1::uuid`,
    [sessionId, sessionStatus ?? null],
  );
  await tx.query(`select realtime.send($1::jsonb, 'agent-event', $2, true)`, [JSON.stringify(event), agentTopic(sessionId)]);
  return event;
}
