// Quick open's list: ranking its items against the query, and the message
// search that follows them.
import type { QuickOpenItem } from '../extensions/registry';

export type { QuickOpenItem };

export const MAX_RANKED = 8;
export const MAX_MESSAGE_RESULTS = 6;
export const MESSAGE_LABEL_LENGTH = 90;
export const MESSAGE_DEBOUNCE_MS = 250;

/** 0 label starts with q, 1 label contains q, 2 hint contains q, 3 q's characters in order in the label; null otherwise. */
export function scoreItem(label: string, hint: string | undefined, q: string): number | null {
  const l = label.toLowerCase();
  if (l.startsWith(q)) return 0;
  if (l.includes(q)) return 1;
  if (hint && hint.toLowerCase().includes(q)) return 2;
  let at = 0;
  for (let i = 0; i < l.length && at < q.length; i++) if (l.charCodeAt(i) === q.charCodeAt(at)) at++;
  return at === q.length ? 3 : null;
}

/** At most eight items: recents first on an empty query, else by score, then by list position. */
export function rankItems(items: readonly QuickOpenItem[], query: string, recentIds: readonly string[], limit = MAX_RANKED): QuickOpenItem[] {
  const q = query.trim().toLowerCase();
  if (q === '') {
    const byId = new Map(items.map((item) => [item.id, item]));
    const out: QuickOpenItem[] = [];
    const taken = new Set<string>();
    for (const id of recentIds) {
      const item = byId.get(id);
      if (item && !taken.has(id)) {
        out.push(item);
        taken.add(id);
        if (out.length === limit) return out;
      }
    }
    for (const item of items) {
      if (taken.has(item.id)) continue;
      out.push(item);
      if (out.length === limit) break;
    }
    return out;
  }
  // Buckets by score keep list order inside each without a sort.
  const buckets: QuickOpenItem[][] = [[], [], [], []];
  for (const item of items) {
    const score = scoreItem(item.label, item.hint, q);
    if (score !== null) buckets[score].push(item);
  }
  const out: QuickOpenItem[] = [];
  for (const bucket of buckets) {
    for (const item of bucket) {
      out.push(item);
      if (out.length === limit) return out;
    }
  }
  return out;
}

export interface MessageQuery {
  /** What remains to search, white space collapsed. */
  text: string;
  inChannel: string | null;
  fromAuthor: string | null;
}

const TOKEN = /(^|\s)(in|from):(\S*)/gi;

/** Takes the `in:` and `from:` tokens out of a query (the last of each wins). */
export function parseMessageQuery(query: string): MessageQuery {
  let inChannel: string | null = null;
  let fromAuthor: string | null = null;
  const rest = query.replace(TOKEN, (_all, lead: string, kind: string, value: string) => {
    const clean = value.replace(/^[#@]/, '');
    if (kind.toLowerCase() === 'in') inChannel = clean;
    else fromAuthor = clean;
    return lead;
  });
  return { text: rest.replace(/\s+/g, ' ').trim(), inChannel, fromAuthor };
}

/** Whether the rest of the query is worth a message search. */
export const searchesMessages = (parsed: MessageQuery): boolean => parsed.text.length >= 2;

export interface MessageHit {
  id: string;
  channelId: string;
  body: string;
  authorId: string;
  author: { displayName: string; accountName: string } | null;
}

export interface DirectoryEntry {
  userId: string;
  displayName: string;
  accountName: string;
}

/** The kept message results as quick-open items, at most six. */
export function messageItems(
  hits: readonly MessageHit[],
  parsed: MessageQuery,
  channelNames: ReadonlyMap<string, string>,
  directory: readonly DirectoryEntry[],
): QuickOpenItem[] {
  const inValue = parsed.inChannel?.toLowerCase() ?? null;
  const fromValue = parsed.fromAuthor?.toLowerCase() ?? null;
  const out: QuickOpenItem[] = [];
  for (const hit of hits) {
    const channelName = channelNames.get(hit.channelId) ?? '';
    if (inValue !== null && !channelName.toLowerCase().includes(inValue)) continue;
    const entry = directory.find((member) => member.userId === hit.authorId);
    const names = [entry?.displayName, entry?.accountName, hit.author?.displayName, hit.author?.accountName].filter(
      (name): name is string => !!name,
    );
    if (fromValue !== null && !names.some((name) => name.toLowerCase().includes(fromValue))) continue;
    const body = hit.body.replace(/\s+/g, ' ').trim();
    out.push({
      id: `message:${hit.id}`,
      kind: 'message',
      label: body.slice(0, MESSAGE_LABEL_LENGTH),
      hint: `${names[0] ?? ''} · #${channelName}`,
      href: `/messages/${hit.channelId}?m=${encodeURIComponent(hit.id)}`,
    });
    if (out.length === MAX_MESSAGE_RESULTS) break;
  }
  return out;
}

/** The recents after choosing an item: it moves to the front, the list cut to eight. */
export function pushRecent(recentIds: readonly string[], id: string): string[] {
  if (recentIds[0] === id) return recentIds as string[];
  return [id, ...recentIds.filter((other) => other !== id)].slice(0, MAX_RANKED);
}
