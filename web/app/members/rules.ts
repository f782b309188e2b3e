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

// Lower-cased "name\naccount" per user, kept per directory list so a keystroke only scans.
const searchKeys = new WeakMap<readonly Member[], string[]>();

function keysOf(directory: readonly Member[]): string[] {
  let keys = searchKeys.get(directory);
  if (!keys) {
    keys = directory.map((user) => `${user.name.toLowerCase()}\n${user.accountName.toLowerCase()}`);
    searchKeys.set(directory, keys);
  }
  return keys;
}

/**
 * Known users (with a user id) whose name or account name contains the query, at most six; the
 * project dialog leaves out the project's members by passing their user ids.
 */
export function inviteCandidates(directory: readonly Member[], entry: string, exclude: ReadonlySet<string> = new Set()): Member[] {
  // A line break never comes from the one-line field; dropping it keeps name and account apart.
  const query = candidateQuery(entry).replace(/\n/g, '');
  const keys = keysOf(directory);
  const found: Member[] = [];
  for (let i = 0; i < directory.length; i++) {
    const user = directory[i];
    if (!user.userId || exclude.has(user.userId)) continue;
    if (query && !keys[i].includes(query)) continue;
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
