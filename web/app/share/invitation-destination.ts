// Where an accepted invitation may send its new member: a share link inside
// what the invitation opened, checked before it becomes the pending target.
import { authStore } from '../auth/auth-store';
import { getSupabaseClient, type CloudClient } from '../cloud/client';
import { functionErrorResponse } from '../cloud/functions';
import { fetchDocumentByIdentity } from '../cloud/shared-documents';
import { MAX_LINK_LENGTH, isUuid, parseShareUrl, type ShareTarget } from './links';
import { pendingShareStore } from './pending-share';

/** The origin destinations are read against: a reserved name that never resolves. */
export const PLACEHOLDER_ORIGIN = 'https://destination.invalid';
export const MAX_INVITATION_TOKEN_LENGTH = 256;
const CHECK_FAILED = 'Invitation destination could not be checked';
const REFUSAL_STATUSES = new Set([400, 401, 403, 404, 410]);

export type DestinationCheck = { ok: true; path: string | null } | { ok: false; error: string };

class Refused extends Error {}
class Failed extends Error {}

function isRefusal(error: { code?: string; status?: number } | null | undefined): boolean {
  if (!error) return false;
  return error.code === '42501' || (error.status !== undefined && REFUSAL_STATUSES.has(error.status));
}

async function row<R>(client: CloudClient, table: string, columns: string, id: string): Promise<R | null> {
  const { data, error, status } = await client.from(table).select(columns).eq('id', id).maybeSingle();
  if (error) throw isRefusal({ code: error.code, status }) ? new Refused() : new Failed();
  return (data as R | null) ?? null;
}

interface Invitation {
  status?: string;
  scope?: string;
  workspaceId?: string;
  projectId?: string | null;
  inviteeId?: string | null;
}

async function preview(client: CloudClient, token: string): Promise<Invitation> {
  const { data, error } = await client.functions.invoke('manage', { body: { action: 'preview_invitation', token } });
  if (error) {
    const status = functionErrorResponse(error)?.status;
    throw status !== undefined && REFUSAL_STATUSES.has(status) ? new Refused() : new Failed();
  }
  // Function answers arrive as `{ result }`.
  const result = typeof data === 'object' && data !== null ? (data as { result?: { invitation?: Invitation } }).result : undefined;
  const invitation = result?.invitation;
  if (!invitation || typeof invitation !== 'object') throw new Failed();
  return invitation;
}

/** The project a target belongs to, or null when it has none or cannot be seen. */
async function projectOf(client: CloudClient, target: ShareTarget): Promise<string | null> {
  switch (target.kind) {
    case 'project':
      return target.id;
    case 'sprint':
      return (await row<{ project_id: string }>(client, 'sprint', 'project_id', target.id))?.project_id ?? null;
    case 'channel':
      return (await row<{ project_id: string }>(client, 'channel', 'project_id', target.id))?.project_id ?? null;
    case 'message': {
      const message = await row<{ channel_id: string }>(client, 'message', 'channel_id', target.id);
      if (!message) return null;
      return (await row<{ project_id: string }>(client, 'channel', 'project_id', message.channel_id))?.project_id ?? null;
    }
    case 'issue': {
      const issue = await row<{ project_id: string | null; repository_id: string | null }>(client, 'issue', 'project_id, repository_id', target.id);
      if (!issue) return null;
      if (!issue.repository_id) return issue.project_id;
      return (await row<{ project_id: string | null }>(client, 'repository', 'project_id', issue.repository_id))?.project_id ?? null;
    }
    case 'document': {
      const read = await fetchDocumentByIdentity(client, target.id);
      if (read.kind === 'resolved') return read.data.projectId;
      if (read.kind === 'temporarily_unavailable') throw new Failed();
      return null;
    }
    default:
      return null;
  }
}

/**
 * The share path (with its query) an accepted invitation may open, or null when the destination
 * is refused; a failure when it could not be checked.
 */
export async function checkInvitationDestination(
  token: string,
  destination: string,
  deps: { client?: CloudClient; userId?: string | null } = {},
): Promise<DestinationCheck> {
  if (typeof destination !== 'string' || !destination.startsWith('/l/') || destination.length > MAX_LINK_LENGTH) return { ok: true, path: null };
  if (typeof token !== 'string' || token.length === 0 || token.length > MAX_INVITATION_TOKEN_LENGTH) return { ok: true, path: null };
  const target = parseShareUrl(`${PLACEHOLDER_ORIGIN}${destination}`, PLACEHOLDER_ORIGIN);
  const userId = deps.userId !== undefined ? deps.userId : (authStore.getState().user?.id ?? null);
  if (!target || !isUuid(target.id) || !userId) return { ok: true, path: null };
  const client = deps.client ?? getSupabaseClient();
  try {
    const invitation = await preview(client, token);
    if (invitation.status !== 'accepted') return { ok: true, path: null };
    if (invitation.inviteeId && invitation.inviteeId !== userId) return { ok: true, path: null };
    if (invitation.scope !== 'project' && invitation.scope !== 'workspace') return { ok: true, path: null };
    const url = new URL(`${PLACEHOLDER_ORIGIN}${destination}`);
    const path = `${url.pathname}${url.search}`;
    if (target.kind === 'workspace') {
      if (target.id !== invitation.workspaceId) return { ok: true, path: null };
      return { ok: true, path: (await row(client, 'workspace', 'id', target.id)) ? path : null };
    }
    const projectId = await projectOf(client, target);
    if (!projectId) return { ok: true, path: null };
    const project = await row<{ id: string; workspace_id: string; archived: boolean }>(client, 'project', 'id, workspace_id, archived', projectId);
    if (!project || project.archived) return { ok: true, path: null };
    const inside = invitation.scope === 'project' ? project.id === invitation.projectId : project.workspace_id === invitation.workspaceId;
    return { ok: true, path: inside ? path : null };
  } catch (error) {
    if (error instanceof Refused) return { ok: true, path: null };
    return { ok: false, error: CHECK_FAILED };
  }
}

/** `failed`: the check could not be made (a connection problem); it may be tried again. */
export type QueueOutcome = 'queued' | 'unavailable' | 'superseded' | 'failed';

const ISSUE_PATH = /^\/l\/issue\/([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})$/i;

/**
 * After an invitation is accepted: an issue destination inside it becomes the pending share target
 * of the account, unless the step is no longer current (the caller left, another account signed in,
 * or a share link arrived since `shareRevision`).
 */
export async function queueInvitationDestination(
  token: string,
  destination: string,
  accountId: string,
  isCurrent: () => boolean,
  shareRevision: number,
  deps: { client?: CloudClient; now?: () => number } = {},
): Promise<QueueOutcome> {
  const current = () => {
    const shares = pendingShareStore.getState();
    return isCurrent() && authStore.getState().user?.id === accountId && shares.revision === shareRevision && shares.pending === null;
  };
  if (!current()) return 'superseded';
  const checked = await checkInvitationDestination(token, destination, { client: deps.client, userId: accountId });
  if (!current()) return 'superseded';
  if (!checked.ok) return 'failed';
  if (checked.path === null) return 'unavailable';
  const match = ISSUE_PATH.exec(checked.path);
  if (!match) return 'unavailable';
  return pendingShareStore.getState().receive({ kind: 'issue', id: match[1] }, accountId, (deps.now ?? Date.now)()) ? 'queued' : 'unavailable';
}
