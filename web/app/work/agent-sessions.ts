// Agent sessions on issues, their events, and the feed of agents' comments:
// records, fetchers and the hooks the issue screens read.
import { useQuery } from '@tanstack/react-query';
import { useMemo } from 'react';
import { minutesSince } from './colors';
import { expectRows, type WorkClient } from './fetchers';
import { isBotLogin } from './issues';
import { workKeys } from './keys';
import { useIsAuthenticated, workClient } from './session';

export type AgentSessionStatus = 'queued' | 'working' | 'awaiting_input' | 'in_review' | 'done' | 'failed' | 'canceled';

export interface AgentSession {
  id: string;
  issueId: string | null;
  agentKind: string;
  title: string;
  status: AgentSessionStatus | string;
  branchName: string | null;
  prUrl: string | null;
  summary: string | null;
  /** Whole minutes since the last activity, taken at the fetch. */
  agoMinutes: number;
}

export type AgentSessionEventKind = 'thought' | 'action' | 'response' | 'elicitation' | 'error';

export interface AgentSessionEvent {
  id: string;
  kind: AgentSessionEventKind | string;
  body: string;
  agoMinutes: number;
}

export interface AgentFeedTag {
  label: 'review' | 'running' | 'done';
  color: string;
}

export interface AgentFeedEntry {
  text: string;
  /** The repository name, "#" and the issue number. */
  ref: string;
  agoMinutes: number;
  tag: AgentFeedTag;
  issueNumber: number | null;
  issueId: string;
  /** The repository's project, else the issue's. */
  projectId: string | null;
}

export interface AgentSessionRow {
  id: string;
  issue_id: string | null;
  agent_kind: string;
  title: string;
  status: string;
  branch_name: string | null;
  pr_url: string | null;
  summary: string | null;
  last_activity_at: string;
}

export interface AgentSessionEventRow {
  id: string;
  kind: string;
  body: string | null;
  created_at: string;
}

export interface AgentFeedRow {
  body: string;
  author_login: string | null;
  author_user_id: string | null;
  source_created_at: string;
  issue: {
    id: string;
    number: number | null;
    title: string;
    project_id: string | null;
    repository: { name: string; project_id: string | null } | null;
  } | null;
}

export const AGENT_SESSION_COLUMNS = 'id, issue_id, agent_kind, title, status, branch_name, pr_url, summary, last_activity_at';
const FEED_COLUMNS =
  'body, author_login, author_user_id, source_created_at, issue(id, number, title, project_id, repository(name, project_id))';
const FEED_LIMIT = 100;

export function agentSessionFromRow(row: AgentSessionRow, now: number): AgentSession {
  return {
    id: row.id,
    issueId: row.issue_id,
    agentKind: row.agent_kind,
    title: row.title,
    status: row.status,
    branchName: row.branch_name,
    prUrl: row.pr_url,
    summary: row.summary,
    agoMinutes: minutesSince(row.last_activity_at, now),
  };
}

export function agentSessionEventFromRow(row: AgentSessionEventRow, now: number): AgentSessionEvent {
  return { id: row.id, kind: row.kind, body: row.body ?? '', agoMinutes: minutesSince(row.created_at, now) };
}

const REVIEW_WORDS = ['レビュー', 'review'];
const RUNNING_WORDS = ['開始', '検知', '読み込', '実行中', 'starting', 'running'];

/** The tag of an agent's comment by what it says. */
export function agentFeedTag(body: string): AgentFeedTag {
  const text = body.toLowerCase();
  if (REVIEW_WORDS.some((word) => text.includes(word))) return { label: 'review', color: '#c084fc' };
  if (RUNNING_WORDS.some((word) => text.includes(word))) return { label: 'running', color: '#f5b544' };
  return { label: 'done', color: '#3fb97f' };
}

/** The feed entries of fetched comments: only those on an issue written by a bot login, in the given order. */
export function agentFeedFromRows(rows: readonly AgentFeedRow[], now: number): AgentFeedEntry[] {
  const entries: AgentFeedEntry[] = [];
  for (const row of rows) {
    const issue = row.issue;
    if (!issue || !row.author_login || !isBotLogin(row.author_login)) continue;
    entries.push({
      text: row.body,
      ref: `${issue.repository?.name ?? ''}#${issue.number ?? ''}`,
      agoMinutes: minutesSince(row.source_created_at, now),
      tag: agentFeedTag(row.body),
      issueNumber: issue.number,
      issueId: issue.id,
      projectId: issue.repository?.project_id ?? issue.project_id,
    });
  }
  return entries;
}

const ACTIVE = new Set(['queued', 'working', 'awaiting_input']);

/**
 * One live session per issue: of the queued, working or waiting sessions, one
 * waiting for input wins over one that is not; among equals the more recent.
 */
export function activeSessionsByIssue(sessions: readonly AgentSession[]): Map<string, AgentSession> {
  const chosen = new Map<string, AgentSession>();
  for (const session of sessions) {
    if (!session.issueId || !ACTIVE.has(session.status)) continue;
    const current = chosen.get(session.issueId);
    if (!current || beats(session, current)) chosen.set(session.issueId, session);
  }
  return chosen;
}

function beats(candidate: AgentSession, current: AgentSession): boolean {
  const waiting = candidate.status === 'awaiting_input';
  const currentWaiting = current.status === 'awaiting_input';
  if (waiting !== currentWaiting) return waiting;
  return candidate.agoMinutes < current.agoMinutes;
}

export async function fetchAgentSessions(client: WorkClient, now: number = Date.now()): Promise<AgentSession[]> {
  const rows = await expectRows<AgentSessionRow>(
    'agent sessions',
    client.from('agent_session').select(AGENT_SESSION_COLUMNS).order('last_activity_at', { ascending: false }),
  );
  return rows.map((row) => agentSessionFromRow(row, now));
}

export async function fetchAgentSessionEvents(client: WorkClient, sessionId: string, now: number = Date.now()): Promise<AgentSessionEvent[]> {
  const rows = await expectRows<AgentSessionEventRow>(
    'agent session events',
    client
      .from('agent_session_event')
      .select('id, kind, body, created_at')
      .eq('session_id', sessionId)
      .order('created_at', { ascending: true })
      .order('seq', { ascending: true }),
  );
  return rows.map((row) => agentSessionEventFromRow(row, now));
}

export async function fetchAgentFeed(client: WorkClient, now: number = Date.now()): Promise<AgentFeedEntry[]> {
  const rows = await expectRows<AgentFeedRow>(
    'recent comments',
    client
      .from('comment')
      .select(FEED_COLUMNS)
      .is('author_user_id', null)
      .order('source_created_at', { ascending: false })
      .limit(FEED_LIMIT),
  );
  return agentFeedFromRows(rows, now);
}

const EMPTY: readonly never[] = Object.freeze([]);

/** Every agent session the user may read, newest activity first. */
export function useAgentSessions(): readonly AgentSession[] {
  const signedIn = useIsAuthenticated();
  const query = useQuery({ queryKey: workKeys.agentSessions(), queryFn: () => fetchAgentSessions(workClient()), enabled: signedIn });
  return (query.data ?? EMPTY) as readonly AgentSession[];
}

/** The live session of each issue (see `activeSessionsByIssue`). */
export function useAgentSessionsByIssue(): ReadonlyMap<string, AgentSession> {
  const sessions = useAgentSessions();
  return useMemo(() => activeSessionsByIssue(sessions), [sessions]);
}

/** One session's events, oldest first; empty until loaded. */
export function useAgentSessionEvents(sessionId: string | null | undefined): readonly AgentSessionEvent[] {
  const signedIn = useIsAuthenticated();
  const query = useQuery({
    queryKey: workKeys.agentSessionEvents(sessionId),
    queryFn: () => fetchAgentSessionEvents(workClient(), sessionId ?? ''),
    enabled: signedIn && !!sessionId,
  });
  return (query.data ?? EMPTY) as readonly AgentSessionEvent[];
}

/** Agents' recent comments on issues, newest first; never stale (refreshed by invalidation). */
export function useAgentFeed(): readonly AgentFeedEntry[] {
  const signedIn = useIsAuthenticated();
  const query = useQuery({
    queryKey: workKeys.agentFeed(),
    queryFn: () => fetchAgentFeed(workClient()),
    enabled: signedIn,
    staleTime: Infinity,
  });
  return (query.data ?? EMPTY) as readonly AgentFeedEntry[];
}
