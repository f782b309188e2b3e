// Rules of the workspace settings page: which member rows the user may change, and how the GitHub
// connection is summed up.

export interface WorkspaceMemberRow {
  userId: string;
  role: string;
}

/**
 * A row is manageable by an owner or admin, unless it is their own or the workspace's only owner;
 * an owner's row only by another owner, as only owners may grant or take the owner role.
 */
export function isManageableRow(row: WorkspaceMemberRow, members: readonly WorkspaceMemberRow[], myUserId: string | null | undefined): boolean {
  const mine = members.find((member) => member.userId === myUserId)?.role;
  if (mine !== 'owner' && mine !== 'admin') return false;
  if (row.userId === myUserId) return false;
  if (row.role === 'owner' && mine !== 'owner') return false;
  if (row.role === 'owner' && members.filter((member) => member.role === 'owner').length <= 1) return false;
  return true;
}

export interface GithubStatus {
  account: string;
  accountType: string;
  repositorySelection: string;
  manageUrl: string;
  reviewPermissionsUrl: string;
  installationExternalId: string;
  suspended: boolean;
  diff: {
    upToDate: boolean;
    missingPermissions: { permission: string; required: string; current: string | null }[];
    missingEvents: string[];
  };
}

export type ConnectionLevel = 'suspended' | 'ok' | 'warn';

export function connectionLevel(status: Pick<GithubStatus, 'suspended' | 'diff'>): ConnectionLevel {
  if (status.suspended) return 'suspended';
  return status.diff.upToDate ? 'ok' : 'warn';
}

export const missingCount = (status: Pick<GithubStatus, 'diff'>) => status.diff.missingPermissions.length + status.diff.missingEvents.length;

/** The text shown for a failed status read: the not-connected key when the error names it, else the message, else the fallback key. */
export function githubErrorText(message: string | null | undefined): { key: 'githubNotConnected' | 'githubUnavailable' } | { message: string } {
  if (message && message.includes('github_not_connected')) return { key: 'githubNotConnected' };
  if (message) return { message };
  return { key: 'githubUnavailable' };
}

const ALL_ROLES = ['owner', 'admin', 'developer', 'member'] as const;

/** The roles the user may give: every role for an owner, all but owner for an admin. */
export function assignableRoles(members: readonly WorkspaceMemberRow[], myUserId: string | null | undefined): Array<(typeof ALL_ROLES)[number]> {
  const mine = members.find((member) => member.userId === myUserId)?.role;
  return ALL_ROLES.filter((role) => mine === 'owner' || role !== 'owner');
}

/** The kind of a workspace from its provider account: an organization, a personal account, or unknown. */
export function workspaceKind(status: Pick<GithubStatus, 'accountType'> | undefined): 'org' | 'personal' | null {
  if (status?.accountType === 'Organization') return 'org';
  if (status?.accountType === 'User') return 'personal';
  return null;
}
