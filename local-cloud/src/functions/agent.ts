import { FunctionError, type EdgeFunction, type FunctionContext } from '../functions.js';
import type { TopicRule } from '../realtime.js';
import { agentTopic, emit, type AgentEvent } from '../standins/managed-agent.js';
import { badRequest, id, notFound, optionalText, text, type Args } from './work-args.js';

// `agent`: starts and steers managed agent sessions. The turns themselves are played by the
// managed-agent stand-in (`ctx.standins.managedAgent`), which stores each event and broadcasts it
// on the session's private topic "agent-session:{sessionId}".

const MODELS = new Set(['opus', 'sonnet', 'haiku', 'fable']);
const LIVE = new Set(['queued', 'working', 'awaiting_input']);
const MAX_TITLE = 80;
export const RELAY_LOST = 'The agent stopped relaying this session; start it again.';

/** Only those who see a session's project may join its topic, and only the server speaks there. */
export const AGENT_TOPIC_RULES: TopicRule[] = [
  {
    pattern: /^agent-session:([0-9a-fA-F-]{36})$/,
    sql: `select private.can_see_agent_session($1::uuid) as allowed`,
    serverBroadcastsOnly: true,
  },
];

function optionalModel(args: Args): string | null {
  const model = optionalText(args, 'model');
  if (model === undefined || model === '') return null;
  if (!MODELS.has(model)) throw badRequest(`unknown model: ${model}`);
  return model;
}

function pageContextArg(args: Args): Record<string, string> | null {
  const value = args.pageContext;
  if (value === undefined || value === null) return null;
  if (typeof value !== 'object' || Array.isArray(value)) throw badRequest('pageContext must be an object');
  const context: Record<string, string> = {};
  for (const key of ['type', 'label', 'docPath', 'issueId']) {
    const field = (value as Record<string, unknown>)[key];
    if (typeof field === 'string') context[key] = field;
  }
  return context;
}

function titleOf(instruction: string): string {
  const line = instruction.trim().split('\n')[0];
  return [...line].length > MAX_TITLE ? `${[...line].slice(0, MAX_TITLE - 1).join('')}…` : line;
}

async function visibleProject(ctx: FunctionContext, projectId: string): Promise<string> {
  const res = await ctx.asUser((tx) =>
    tx.query<{ name: string }>(`select name from public.project where id = $1::uuid and private.can_see_project(id)`, [projectId]),
  );
  if (!res.rows[0]) throw new FunctionError(403, 'not a member of this project');
  return res.rows[0].name;
}

interface SessionRow {
  id: string;
  status: string;
  project_name: string;
}

/** A session the caller sees (through its project); 404 otherwise. */
async function visibleSession(ctx: FunctionContext, sessionId: string): Promise<SessionRow> {
  const res = await ctx.asUser((tx) =>
    tx.query<SessionRow>(
      `select s.id, s.status, p.name as project_name
         from public.agent_session s join public.project p on p.id = s.project_id
        where s.id = $1::uuid`,
      [sessionId],
    ),
  );
  if (!res.rows[0]) throw notFound('session');
  return res.rows[0];
}

async function createSession(
  ctx: FunctionContext,
  fields: { projectId: string; issueId?: string; repositoryId?: string; title: string; model: string | null; locale: string | null; pageContext: unknown },
): Promise<string> {
  const res = await ctx.asService((tx) =>
    tx.query<{ id: string }>(
      `insert into public.agent_session (project_id, issue_id, code_repository_id, created_by, agent_kind, title, status, model,
                                         locale, page_context, trigger)
       values ($1::uuid, $2::uuid, $3::uuid, $4::uuid, 'managed', $5, 'working', $6, $7, $8::jsonb, 'manual')
       returning id`,
      [
        fields.projectId,
        fields.issueId ?? null,
        fields.repositoryId ?? null,
        ctx.userId,
        fields.title,
        fields.model,
        fields.locale,
        fields.pageContext === null ? null : JSON.stringify(fields.pageContext),
      ],
    ),
  );
  return res.rows[0].id;
}

function standin(ctx: FunctionContext) {
  return ctx.standins.managedAgent;
}

export const agentFunction: EdgeFunction = {
  actions: {
    async start(args, ctx) {
      const projectId = id(args, 'projectId');
      const instruction = text(args, 'instruction');
      const locale = optionalText(args, 'locale') ?? null;
      const model = optionalModel(args);
      const pageContext = pageContextArg(args);
      const projectName = await visibleProject(ctx, projectId);
      const sessionId = await createSession(ctx, { projectId, title: titleOf(instruction), model, locale, pageContext });
      standin(ctx).play(sessionId, instruction, projectName);
      return { sessionId, channelTopic: agentTopic(sessionId) };
    },

    async 'start-code'(args, ctx) {
      const issueId = id(args, 'issueId');
      const repositoryId = id(args, 'repositoryId');
      const locale = optionalText(args, 'locale') ?? null;
      const model = optionalModel(args);
      const found = await ctx.asUser((tx) =>
        tx.query<{ project_id: string; title: string; number: number | null; project_name: string; repo_ok: boolean }>(
          `select i.project_id, i.title, i.number, p.name as project_name,
                  exists (select 1 from public.repository r
                           where r.id = $2::uuid and r.workspace_id = p.workspace_id and private.can_see_repository(r.id)) as repo_ok
             from public.issue i join public.project p on p.id = i.project_id
            where i.id = $1::uuid`,
          [issueId, repositoryId],
        ),
      );
      const issue = found.rows[0];
      if (!issue) throw notFound('issue');
      if (!issue.repo_ok) throw notFound('repository');
      const title = issue.number === null ? issue.title : `#${issue.number} ${issue.title}`;
      const sessionId = await createSession(ctx, {
        projectId: issue.project_id, issueId, repositoryId, title: titleOf(title), model, locale, pageContext: null,
      });
      standin(ctx).play(sessionId, `Work on ${title}`, issue.project_name);
      return { sessionId, channelTopic: agentTopic(sessionId) };
    },

    async message(args, ctx) {
      const sessionId = id(args, 'sessionId');
      const message = text(args, 'text');
      const session = await visibleSession(ctx, sessionId);
      if (!LIVE.has(session.status)) throw new FunctionError(409, 'the session has ended');
      standin(ctx).play(sessionId, message, session.project_name);
      return { ok: true };
    },

    async interrupt(args, ctx) {
      const sessionId = id(args, 'sessionId');
      const session = await visibleSession(ctx, sessionId);
      standin(ctx).cancel(sessionId);
      if (!LIVE.has(session.status)) return { ok: true };
      await ctx.asService(async (tx) => {
        await emit(tx, sessionId, { kind: 'response', text: 'Interrupted.' });
        await emit(tx, sessionId, { kind: 'status', status: 'terminated', sessionStatus: 'canceled' });
      });
      return { ok: true };
    },

    async sync(args, ctx) {
      const sessionId = id(args, 'sessionId');
      if (args.ensureRelay !== undefined && typeof args.ensureRelay !== 'boolean') throw badRequest('ensureRelay must be a boolean');
      const session = await visibleSession(ctx, sessionId);
      // The stand-in relays from this process only. A session still at work that no turn is
      // playing for (the cloud restarted mid-turn) cannot go on: asked to make sure of the relay,
      // the sync ends it with an error instead of leaving the caller waiting.
      if (args.ensureRelay === true && session.status === 'working' && !standin(ctx).isPlaying(sessionId)) {
        await ctx.asService((tx) => emit(tx, sessionId, { kind: 'error', text: RELAY_LOST, sessionStatus: 'failed' }));
        session.status = 'failed';
      }
      const res = await ctx.asUser((tx) =>
        tx.query<{ id: string; payload: Omit<AgentEvent, 'id'> }>(
          `select id, payload from public.agent_session_event where session_id = $1::uuid order by seq`,
          [sessionId],
        ),
      );
      return {
        events: res.rows.map((row) => ({ ...row.payload, id: row.id })),
        status: LIVE.has(session.status) ? 'running' : 'terminated',
      };
    },
  },
};
