// Pure rules of the members screens: roles as shown and sent, invite candidates, invite links.
import type { Member, MemberRole } from '../work/records';

export type WireRole = 'owner' | 'admin' | 'developer' | 'member';
export const PROJECT_ROLES: readonly MemberRole[] = ['Owner', 'Admin', 'Developer', 'Member'];
/** The roles the members page offers for a member. */
export const MENU_ROLES: readonly MemberRole[] = ['Owner', 'Admin', 'Member'];

export function toWireRole(role: MemberRole): WireRole {
  return role.toLowerCase() as WireRole;
}

export function fromWireRole(role: string): MemberRole {
  const found = PROJECT_ROLES.find((candidate) => candidate.toLowerCase() === role);
  return found ?? 'Member';
}

export const MAX_CANDIDATES = 6;

/** The entry as a search: trimmed, a leading at sign removed, lower case. */
export function candidateQuery(entry: string): string {
  return entry.trim().replace(/^@/, '').toLowerCase();
}

/**
 * Known users (with a user id) whose name or account name contains the query, at most six; the
 * project dialog leaves out the project's members by passing their user ids.
 */
export function inviteCandidates(directory: readonly Member[], entry: string, exclude: ReadonlySet<string> = new Set()): Member[] {
  const query = candidateQuery(entry);
  const found: Member[] = [];
  for (const user of directory) {
    if (!user.userId || exclude.has(user.userId)) continue;
    if (query && !user.name.toLowerCase().includes(query) && !user.accountName.toLowerCase().includes(query)) continue;
    found.push(user);
    if (found.length === MAX_CANDIDATES) break;
  }
  return found;
}

/** An entry counts as an e-mail address when, trimmed, it holds an at sign neither first nor last. */
export function isEmailEntry(entry: string): boolean {
  const text = entry.trim();
  return text.includes('@') && !text.startsWith('@') && !text.endsWith('@');
}

/** A pending invitation as `list_invitations` answers it. */
export interface Invitation {
  id: string;
  token: string;
  role: WireRole;
  email: string | null;
  inviteeName: string | null;
  inviteeAccountName: string | null;
  expiresAt: string;
  expired: boolean;
}

export function invitationName(invitation: Pick<Invitation, 'inviteeName' | 'inviteeAccountName' | 'email'>): string {
  return invitation.inviteeName || invitation.inviteeAccountName || invitation.email || '';
}

/** Web origins only: the desktop shell's own origin is no address to share. */
export function inviteOrigin(location: { protocol: string; origin: string } | null, publicWebOrigin: string): string {
  const web = !!location && (location.protocol === 'http:' || location.protocol === 'https:');
  return (web && location ? location.origin : publicWebOrigin).replace(/\/+$/, '');
}

export function inviteLink(origin: string, token: string): string {
  return `${origin}/invite/${encodeURIComponent(token)}`;
}
