import { FunctionError, type ActionHandler } from '../functions.js';
import type { Tx } from '../db.js';

// The cloud side of setting a cloud coding agent up on a repository, as the local cloud stands in
// for it: nothing is opened on a git host. A workflow agent gets a numbered "pull request" that is
// only a record here (the same one on every later setup of that repository), and its address is a
// page of this cloud saying that no pull request was opened; a connector agent gets such a page as
// the place to connect.

export const AGENT_SETUP_PATH = '/agent-setup/v1';

/** How each cloud agent is enabled on a repository. */
export const AGENT_SETUP_KINDS: Readonly<Record<string, 'workflow_file' | 'connect'>> = Object.freeze({
  claude: 'workflow_file',
  copilot: 'connect',
  codex: 'connect',
  cursor: 'connect',
  devin: 'connect',
});

const AGENT_LABELS: Record<string, string> = {
  claude: 'Claude Code',
  copilot: 'GitHub Copilot',
  codex: 'OpenAI Codex',
  cursor: 'Cursor',
  devin: 'Devin',
};

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

export type AgentSetupAnswer =
  | { kind: 'workflow_file'; created: boolean; prUrl: string; prNumber: number }
  | { kind: 'connect'; connectUrl: string };

interface RepoRow {
  id: string;
  name: string;
  workspace_name: string;
}

/** The next number of the repository, shared by its issues and pull requests as on the git host. */
async function nextPullNumber(tx: Tx, repositoryId: string): Promise<number> {
  const { rows } = await tx.query<{ n: number }>(
    `select greatest(
       (select coalesce(max(number), 0) from public.issue where repository_id = $1),
       (select coalesce(max(number), 0) from public.pull_request where repository_id = $1),
       (select coalesce(max(number), 0) from private.agent_setup_pull_request where repository_id = $1))::int + 1 as n`,
    [repositoryId]);
  return rows[0].n;
}

function pageUrl(origin: string, page: 'pull' | 'connect', params: Record<string, string>): string {
  return `${origin}${AGENT_SETUP_PATH}/${page}?${new URLSearchParams(params).toString()}`;
}

/** `work-item` `setupAgent` {repositoryId, agentKey}. */
export const setupAgent: ActionHandler = async (args, ctx) => {
  const repositoryId = typeof args.repositoryId === 'string' ? args.repositoryId.trim() : '';
  if (!repositoryId) throw new FunctionError(400, 'repositoryId is required');
  if (!UUID.test(repositoryId)) throw new FunctionError(400, 'repositoryId must be a UUID');
  const agentKey = typeof args.agentKey === 'string' ? args.agentKey.trim() : '';
  if (!agentKey) throw new FunctionError(400, 'agentKey is required');
  if (!Object.hasOwn(AGENT_SETUP_KINDS, agentKey)) throw new FunctionError(400, `unknown agentKey: ${agentKey}`);

  const { rows } = await ctx.asUser((tx) =>
    tx.query<RepoRow>(
      `select r.id, r.name, w.name as workspace_name from public.repository r join public.workspace w on w.id = r.workspace_id
       where r.id = $1`, [repositoryId]));
  const repo = rows[0];
  if (!repo) throw new FunctionError(403, 'you do not have access to this repository');
  const origin = new URL(ctx.functionsBase).origin;
  const repoName = `${repo.workspace_name}/${repo.name}`;

  if (AGENT_SETUP_KINDS[agentKey] === 'connect') {
    const answer: AgentSetupAnswer = { kind: 'connect', connectUrl: pageUrl(origin, 'connect', { agent: agentKey, repository: repoName }) };
    return answer;
  }
  return ctx.asService(async (tx) => {
    // Serialises setups of one repository, so two at once agree on one pull request.
    await tx.query(`select 1 from public.repository where id = $1 for update`, [repo.id]);
    const existing = await tx.query<{ number: number }>(
      `select number from private.agent_setup_pull_request where repository_id = $1 and agent_key = $2`, [repo.id, agentKey]);
    let number = existing.rows[0]?.number;
    const created = number === undefined;
    if (number === undefined) {
      number = await nextPullNumber(tx, repo.id);
      await tx.query(
        `insert into private.agent_setup_pull_request (repository_id, agent_key, number, created_by) values ($1, $2, $3, $4)`,
        [repo.id, agentKey, number, ctx.userId]);
    }
    const answer: AgentSetupAnswer = {
      kind: 'workflow_file',
      created,
      prNumber: number,
      prUrl: pageUrl(origin, 'pull', { agent: agentKey, repository: repoName, number: String(number) }),
    };
    return answer;
  });
};

const escapeHtml = (s: string) =>
  s.replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]!);

const PAGE_STYLE = `body{font:15px system-ui,sans-serif;background:#0f1115;color:#e6e6e6;display:flex;justify-content:center;padding:48px}
main{max-width:480px;background:#181b22;border:1px solid #2a2f3a;border-radius:12px;padding:24px}`;

/** The pages behind the addresses `setupAgent` hands out; null for any other path. */
export function agentSetupPage(request: Request, url: URL): Response | null {
  if (!url.pathname.startsWith(`${AGENT_SETUP_PATH}/`)) return null;
  const page = url.pathname.slice(AGENT_SETUP_PATH.length + 1);
  if (page !== 'pull' && page !== 'connect') return null;
  if (request.method !== 'GET' && request.method !== 'HEAD') return new Response(null, { status: 405, headers: { allow: 'GET, HEAD' } });
  const key = url.searchParams.get('agent') ?? '';
  const agent = Object.hasOwn(AGENT_LABELS, key) ? AGENT_LABELS[key] : 'this agent';
  const repository = escapeHtml(url.searchParams.get('repository') ?? '');
  const number = /^\d{1,9}$/.test(url.searchParams.get('number') ?? '') ? url.searchParams.get('number')! : '';
  const body = page === 'pull'
    ? `<h1>No pull request was opened</h1><p>The local cloud does not reach a git host, so setting up ${escapeHtml(agent)} on
<code>${repository}</code> opened no pull request${number ? ` (it stands in as #${number})` : ''}. Add the workflow file yourself to try it on a real repository.</p>`
    : `<h1>No pull request was opened</h1><p>The local cloud does not reach a git host. Connect ${escapeHtml(agent)} to
<code>${repository}</code> at the vendor to enable it.</p>`;
  const html = `<!doctype html><html><head><meta charset="utf-8"><title>Agent setup (local)</title><style>${PAGE_STYLE}</style></head>
<body><main>${body}<p><small>Local stand-in of the agent setup run by the development cloud.</small></p></main></body></html>`;
  return new Response(request.method === 'HEAD' ? null : html, {
    status: 200,
    headers: {
      'content-type': 'text/html; charset=utf-8',
      'content-security-policy': "default-src 'none'; style-src 'unsafe-inline'",
      'x-frame-options': 'DENY',
    },
  });
}
