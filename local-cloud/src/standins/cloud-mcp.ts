import type { Server } from '@modelcontextprotocol/sdk/server/index.js';
import type { CallToolResult, Tool } from '@modelcontextprotocol/sdk/types.js';
import { SERVICE, asCaller, callerFromClaims, type Db, type Tx } from '../db.js';
import { hashPat } from '../functions/mcp-pat.js';

// The cloud MCP server as the local cloud stands in for it, at "/functions/v1/mcp": MCP Streamable
// HTTP without sessions (every POST is answered on its own, as JSON), reachable only with a live
// personal access token as the bearer. It offers the tools by which an agent takes queued work and
// hands it back: reading needs `mcp:read`, claiming and finishing `mcp:write`. Sessions are seen as
// the token's owner sees them (the projects they can see); writes are checked here and then made
// with the service's rights. Only sessions meant for a local agent are claimed (a schedule's runs
// belong to its runner, the managed and git-host agents run elsewhere), and only the claimant
// finishes one.

export const CLOUD_MCP_PATH = '/functions/v1/mcp';

// The SDK takes a good part of a second to load; the cloud loads it with the first request here.
let sdkModules: Promise<typeof import('./cloud-mcp-sdk.js')> | null = null;
const loadSdk = () => (sdkModules ??= import('./cloud-mcp-sdk.js'));

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const MAX_URL = 2000;

interface TokenOwner {
  tokenId: string;
  userId: string;
  scopes: string[];
}

interface SessionRow {
  id: string;
  status: string;
  title: string;
  agent_kind: string;
  pr_url: string | null;
  schedule_id: string | null;
  claimed_by: string | null;
}

const SESSION_COLUMNS = 'id, status, title, agent_kind, pr_url, schedule_id, claimed_by';

/** Kinds run elsewhere: by the cloud's managed agent or by the git host's coding agents. */
const NOT_LOCAL = ['managed', 'copilot', 'claude', 'codex', 'devin', 'cursor'];

type Args = Record<string, unknown>;

class ToolFailure extends Error {}

const READ = 'mcp:read';
const WRITE = 'mcp:write';

const sessionIdSchema = { type: 'string', format: 'uuid', description: 'The agent session identifier.' } as const;

const TOOLS: (Tool & { scope: string })[] = [
  {
    name: 'list_queued_work',
    description: 'Lists the queued agent sessions of the projects you can see, oldest first.',
    inputSchema: { type: 'object', properties: {} },
    annotations: { readOnlyHint: true },
    scope: READ,
  },
  {
    name: 'start_work',
    description: 'Claims a queued agent session: it leaves the queue and is marked as being worked on.',
    inputSchema: { type: 'object', properties: { sessionId: sessionIdSchema }, required: ['sessionId'] },
    scope: WRITE,
  },
  {
    name: 'complete_work',
    description: 'Finishes an agent session that is being worked on with the pull request that carries the work; it then waits for review.',
    inputSchema: {
      type: 'object',
      properties: {
        sessionId: sessionIdSchema,
        prUrl: { type: 'string', description: 'The address (http or https) of the pull request.' },
      },
      required: ['sessionId', 'prUrl'],
    },
    scope: WRITE,
  },
];

function text(value: string, isError = false): CallToolResult {
  return isError ? { content: [{ type: 'text', text: value }], isError: true } : { content: [{ type: 'text', text: value }] };
}

function sessionIdOf(args: Args): string {
  const value = args.sessionId;
  if (typeof value !== 'string' || !value.trim()) throw new ToolFailure('sessionId is required');
  if (!UUID.test(value.trim())) throw new ToolFailure('sessionId must be a UUID');
  return value.trim();
}

function prUrlOf(args: Args): string {
  const value = typeof args.prUrl === 'string' ? args.prUrl.trim() : '';
  if (!value) throw new ToolFailure('prUrl is required');
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    throw new ToolFailure('prUrl must be an http or https address');
  }
  if ((url.protocol !== 'http:' && url.protocol !== 'https:') || value.length > MAX_URL) {
    throw new ToolFailure('prUrl must be an http or https address');
  }
  return url.toString();
}

const unauthorized = (message: string) =>
  new Response(JSON.stringify({ error: message }), {
    status: 401,
    headers: { 'content-type': 'application/json; charset=utf-8', 'www-authenticate': 'Bearer realm="mcp"' },
  });

export class CloudMcpStandin {
  constructor(private readonly db: Db) {}

  /** Whether an address is the endpoint's. */
  serves(url: URL): boolean {
    return url.pathname === CLOUD_MCP_PATH || url.pathname === `${CLOUD_MCP_PATH}/`;
  }

  /** Answers a request to the endpoint; null for any other path. */
  async handle(request: Request, url: URL): Promise<Response | null> {
    if (!this.serves(url)) return null;
    const header = request.headers.get('authorization') ?? '';
    const bearer = /^bearer\s+/i.test(header) ? header.replace(/^bearer\s+/i, '').trim() : '';
    if (!bearer) return unauthorized('a personal access token is required');
    const owner = await this.tokenOwner(bearer);
    if (!owner) return unauthorized('invalid or revoked token');

    const sdk = await loadSdk();
    const server = this.server(sdk, owner);
    const transport = new sdk.WebStandardStreamableHTTPServerTransport({ sessionIdGenerator: undefined, enableJsonResponse: true });
    await server.connect(transport);
    try {
      return await transport.handleRequest(request);
    } finally {
      void server.close();
    }
  }

  /** The owner and scopes of a live token (stamping its use), or null. */
  private async tokenOwner(secret: string): Promise<TokenOwner | null> {
    const { rows } = await this.db.query<{ id: string; user_id: string; scopes: string[] }>(
      `update public.mcp_token set last_used_at = now() where token_hash = $1 returning id, user_id, scopes`, [hashPat(secret)]);
    const row = rows[0];
    return row ? { tokenId: row.id, userId: row.user_id, scopes: row.scopes } : null;
  }

  private asOwner<T>(owner: TokenOwner, fn: (tx: Tx) => Promise<T>): Promise<T> {
    return asCaller(this.db, callerFromClaims({ role: 'authenticated', sub: owner.userId }), fn);
  }

  private server(sdk: Awaited<ReturnType<typeof loadSdk>>, owner: TokenOwner): Server {
    const { CallToolRequestSchema, ErrorCode, ListToolsRequestSchema, McpError, Server } = sdk;
    const server = new Server({ name: 'vexlor', version: '1.0.0' }, { capabilities: { tools: {} } });
    server.setRequestHandler(ListToolsRequestSchema, () => ({
      tools: TOOLS.map(({ scope: _scope, ...tool }) => tool),
    }));
    server.setRequestHandler(CallToolRequestSchema, async (request) => {
      const tool = TOOLS.find((candidate) => candidate.name === request.params.name);
      if (!tool) throw new McpError(ErrorCode.InvalidParams, `unknown tool: ${request.params.name}`);
      if (!owner.scopes.includes(tool.scope)) return text(`this token lacks the ${tool.scope} scope needed by ${tool.name}`, true);
      const args = (request.params.arguments ?? {}) as Args;
      try {
        if (tool.name === 'list_queued_work') return await this.listQueued(owner);
        if (tool.name === 'start_work') return await this.startWork(owner, sessionIdOf(args));
        return await this.completeWork(owner, sessionIdOf(args), prUrlOf(args));
      } catch (error) {
        if (error instanceof ToolFailure) return text(error.message, true);
        throw error;
      }
    });
    return server;
  }

  private async listQueued(owner: TokenOwner): Promise<CallToolResult> {
    const rows = await this.asOwner(owner, (tx) =>
      tx.query<SessionRow & { issue_number: number | null }>(
        `select s.id, s.status, s.title, s.agent_kind, s.pr_url, i.number as issue_number
         from public.agent_session s left join public.issue i on i.id = s.issue_id
         where s.status = 'queued' and s.schedule_id is null and not (s.agent_kind = any($1::text[]))
         order by s.created_at, s.id`, [NOT_LOCAL]));
    const sessions = rows.rows.map((row) => ({ sessionId: row.id, title: row.title, agentKind: row.agent_kind, issueNumber: row.issue_number }));
    return { content: [{ type: 'text', text: JSON.stringify(sessions) }], structuredContent: { sessions } };
  }

  /** The session as the token's owner sees it; a session they cannot see is unknown to them. */
  private async visibleSession(owner: TokenOwner, sessionId: string): Promise<SessionRow> {
    const { rows } = await this.asOwner(owner, (tx) =>
      tx.query<SessionRow>(`select ${SESSION_COLUMNS} from public.agent_session where id = $1`, [sessionId]));
    if (!rows[0]) throw new ToolFailure(`agent session not found: ${sessionId}`);
    return rows[0];
  }

  /**
   * Moves a session from one of `from` to `to` for `userId`, who becomes its claimant; when `claimant`
   * is given the session must be claimed by them. The check and the change are one statement, so two
   * claims never both win.
   */
  private async move(
    sessionId: string,
    userId: string,
    change: { from: string[]; to: string; prUrl: string | null; claimant: string | null; note: string },
  ): Promise<SessionRow | null> {
    const { from, to, prUrl, claimant, note } = change;
    return asCaller(this.db, SERVICE, async (tx) => {
      const { rows } = await tx.query<SessionRow>(
        `update public.agent_session set status = $3, pr_url = coalesce($4, pr_url), claimed_by = $5, error = null,
           updated_at = now(), last_activity_at = now()
         where id = $1 and status = any($2::text[]) and ($6::uuid is null or claimed_by = $6::uuid)
         returning ${SESSION_COLUMNS}`, [sessionId, from, to, prUrl, userId, claimant]);
      if (!rows[0]) return null;
      await tx.query(
        `insert into public.agent_session_event (session_id, kind, body, payload) values ($1, 'status', $2, $3::jsonb)`,
        [sessionId, note, JSON.stringify({ kind: 'status', status: note, sessionStatus: to, ...(prUrl ? { prUrl } : {}) })]);
      return rows[0];
    });
  }

  private async startWork(owner: TokenOwner, sessionId: string): Promise<CallToolResult> {
    const session = await this.visibleSession(owner, sessionId);
    if (session.schedule_id !== null) {
      throw new ToolFailure(`agent session ${sessionId} is a scheduled run; the schedule's own runner takes it`);
    }
    if (NOT_LOCAL.includes(session.agent_kind)) {
      throw new ToolFailure(`agent session ${sessionId} is for the ${session.agent_kind} agent, which does not run locally`);
    }
    if (session.status !== 'queued') throw new ToolFailure(`agent session ${sessionId} is not queued (it is ${session.status})`);
    const moved = await this.move(sessionId, owner.userId, { from: ['queued'], to: 'working', prUrl: null, claimant: null, note: 'claimed' });
    if (!moved) throw new ToolFailure(`agent session ${sessionId} was claimed by someone else`);
    return text(`Started work on agent session ${sessionId}${session.title ? ` (${session.title})` : ''}. Finish with complete_work.`);
  }

  private async completeWork(owner: TokenOwner, sessionId: string, prUrl: string): Promise<CallToolResult> {
    const session = await this.visibleSession(owner, sessionId);
    const active = ['working', 'awaiting_input'];
    if (!active.includes(session.status)) {
      throw new ToolFailure(`agent session ${sessionId} is not being worked on (it is ${session.status}); call start_work first`);
    }
    if (session.claimed_by !== owner.userId) {
      throw new ToolFailure(`agent session ${sessionId} was not claimed by you; only whoever called start_work can complete it`);
    }
    const moved = await this.move(sessionId, owner.userId, { from: active, to: 'in_review', prUrl, claimant: owner.userId, note: 'completed' });
    if (!moved) throw new ToolFailure(`agent session ${sessionId} changed meanwhile; try again`);
    return text(`Agent session ${sessionId} is in review with ${prUrl}.`);
  }
}
