// Which paths a workspace may remember as its last one.

const NOT_REMEMBERED = ['/onboarding', '/login', '/accounts', '/workspaces', '/auth'];

export function isRememberablePath(path: string): boolean {
  if (!path.startsWith('/')) return false;
  return !NOT_REMEMBERED.some((root) => path === root || path.startsWith(`${root}/`));
}
