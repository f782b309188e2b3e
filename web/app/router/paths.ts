// Which paths a workspace may remember as its last one.
import { parseRoute } from './route-params';

const NOT_REMEMBERED = ['/onboarding', '/login', '/accounts', '/workspaces', '/auth'];

export function isRememberablePath(path: string): boolean {
  if (!path.startsWith('/')) return false;
  return !NOT_REMEMBERED.some((root) => path === root || path.startsWith(`${root}/`));
}

/**
 * Whether a workspace may remember `path`: an allowed path that does not lead
 * to another workspace (a workspace link is shown while the workspace it
 * names is not selected yet, and its gate then switches to that one).
 */
export function isRememberablePathFor(workspaceId: string, path: string): boolean {
  if (!isRememberablePath(path)) return false;
  const route = parseRoute(path);
  return route?.kind !== 'workspace' || route.workspaceId === workspaceId;
}
