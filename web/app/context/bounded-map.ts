/** At most this many workspaces are remembered per map. */
export const REMEMBERED_WORKSPACES = 50;

/** Writes `key` as the newest entry, then drops the oldest until at most `limit` remain. */
export function writeBounded(map: Record<string, string>, key: string, value: string, limit = REMEMBERED_WORKSPACES): Record<string, string> {
  const entries = Object.entries(map).filter(([existing]) => existing !== key);
  entries.push([key, value]);
  return Object.fromEntries(entries.slice(Math.max(0, entries.length - limit)));
}
