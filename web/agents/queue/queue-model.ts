// The queued local agent sessions as the queue panel lists them, and the first
// prompt a session's run starts with. Pure functions only.
import { agentKindOf } from '../../app/agents/catalogue';

/** One session waiting for a local agent, with where its code lives. */
export interface QueuedLocalSession {
  id: string;
  agentKind: string | null;
  issueNumber: number;
  issueTitle: string;
  /** The repository owner on the git host: the name of the repository's workspace. */
  owner: string;
  repo: string;
  defaultBranch: string;
}

interface RepositoryRow {
  name?: unknown;
  default_branch?: unknown;
  workspace?: { name?: unknown } | null;
}

/** One row of the queue's query, as the cloud answers it. */
export interface QueuedSessionRow {
  id: string;
  agent_kind: string | null;
  title?: string | null;
  code_repository_id?: string | null;
  issue?: { number?: unknown; title?: unknown; repository?: RepositoryRow | null } | null;
  code_repository?: RepositoryRow | null;
}

export const queuedLocalSessionKey = ['desktop', 'agent-session', 'queued-local'] as const;

/**
 * The queue's columns: the issue (inner) with its repository and that repository's workspace
 * (inner), and the session's own code repository (left) with its workspace, each named by its key.
 */
export const QUEUED_SESSION_SELECT = [
  'id',
  'agent_kind',
  'title',
  'code_repository_id',
  'issue:issue!agent_session_issue_id_issue_id_fk!inner(number, title, repository:repository!issue_repository_id_repository_id_fk!inner(name, default_branch, workspace:workspace!repository_workspace_id_workspace_id_fk!inner(name)))',
  'code_repository:repository!agent_session_code_repository_id_repository_id_fk(name, default_branch, workspace:workspace!repository_workspace_id_workspace_id_fk(name))',
].join(', ');

/** Every kind that is neither the managed agent nor a cloud agent is run locally, no kind included. */
export function isLocalAgentKind(kind: string | null | undefined): boolean {
  return agentKindOf(kind ?? '') === 'local';
}

const text = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : null);

/** The row as a queue entry: the code repository wins over the issue's; null without repository, owner or issue number. */
export function toQueuedLocalSession(row: QueuedSessionRow): QueuedLocalSession | null {
  const issue = row.issue ?? null;
  const repository = row.code_repository ?? issue?.repository ?? null;
  if (!issue || !repository) return null;
  const number = issue.number;
  const repo = text(repository.name);
  const owner = text(repository.workspace?.name);
  if (typeof number !== 'number' || !Number.isFinite(number) || repo === null || owner === null) return null;
  return {
    id: row.id,
    agentKind: row.agent_kind ?? null,
    issueNumber: number,
    issueTitle: typeof issue.title === 'string' ? issue.title : '',
    owner,
    repo,
    defaultBranch: text(repository.default_branch) ?? 'main',
  };
}

/** The local rows, mapped, in the order given (oldest first). */
export function queuedLocalSessions(rows: readonly QueuedSessionRow[]): QueuedLocalSession[] {
  const sessions: QueuedLocalSession[] = [];
  for (const row of rows) {
    if (!isLocalAgentKind(row.agent_kind)) continue;
    const session = toQueuedLocalSession(row);
    if (session) sessions.push(session);
  }
  return sessions;
}

/** The first prompt of a queued session's run: claim it, do the work, hand in the pull request. */
export function buildQueuedSessionPrompt(session: QueuedLocalSession): string {
  return [
    `Use the vexlor MCP tools to work on issue #${session.issueNumber} in ${session.owner}/${session.repo}.`,
    `Call start_work with sessionId ${session.id} to claim this queued session,`,
    'implement the change on a branch, open a pull request that references the issue,',
    'and finish by calling complete_work with the same sessionId and the pull request URL.',
  ].join(' ');
}
