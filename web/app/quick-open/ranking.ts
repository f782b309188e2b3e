// Quick open's list: ranking its items against the query, and the message
// search that follows them.
import type { QuickOpenItem } from '../extensions/registry';

export type { QuickOpenItem };

export const MAX_RANKED = 8;
export const MAX_MESSAGE_RESULTS = 6;
export const MESSAGE_LABEL_LENGTH = 90;
export const MESSAGE_DEBOUNCE_MS = 250;

// Lower-cased labels and hints, kept per item object: the list is rebuilt only when its data
// changes, while the query changes on every keystroke. The masks note which kinds of characters
// a text holds, so that a text lacking one of the query's is passed over without a search.
interface Lowered {
  label: string;
  hint: string;
  labelMask: number;
  hintMask: number;
}
const lowered = new WeakMap<object, Lowered>();

function charBit(code: number): number {
  if (code >= 97 && code <= 122) return 1 << (code - 97);
  if (code >= 48 && code <= 57) return 1 << 26;
  if (code === 32) return 1 << 27;
  return 1 << (28 + (code & 3));
}

function maskOf(text: string): number {
  let mask = 0;
  for (let i = 0; i < text.length; i++) mask |= charBit(text.charCodeAt(i));
  return mask;
}

function lowerOf(item: QuickOpenItem): Lowered {
  let entry = lowered.get(item);
  if (!entry) {
    const label = item.label.toLowerCase();
    const hint = item.hint ? item.hint.toLowerCase() : '';
    entry = { label, hint, labelMask: maskOf(label), hintMask: maskOf(hint) };
    lowered.set(item, entry);
  }
  return entry;
}

/** 0 label starts with q, 1 label contains q, 2 hint contains q, 3 q's characters in order in the label; null otherwise. */
export function scoreItem(label: string, hint: string | undefined, q: string): number | null {
  const l = label.toLowerCase();
  const h = hint ? hint.toLowerCase() : '';
  return scoreLowered({ label: l, hint: h, labelMask: maskOf(l), hintMask: maskOf(h) }, q, maskOf(q), 3);
}

/** The score, or null when it is worse than `worst` (a score no longer useful). */
function scoreLowered(lower: Lowered, q: string, qMask: number, worst: number): number | null {
  const l = lower.label;
  const h = lower.hint;
  if ((lower.labelMask & qMask) !== qMask) {
    // Neither a match in the label nor its characters in order: only the hint can hold it.
    return worst >= 2 && (lower.hintMask & qMask) === qMask && h.includes(q) ? 2 : null;
  }
  const at = l.indexOf(q);
  if (at === 0) return 0;
  if (at > 0) return worst >= 1 ? 1 : null;
  if (worst < 2) return null;
  if ((lower.hintMask & qMask) === qMask && h.includes(q)) return 2;
  if (worst < 3) return null;
  let from = 0;
  for (let i = 0; i < q.length; i++) {
    const found = l.indexOf(q[i], from);
    if (found < 0) return null;
    from = found + 1;
  }
  return 3;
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
  // Buckets by score keep list order inside each without a sort. Once the better buckets hold
  // `limit` items, worse scores can no longer enter the result and are not computed.
  const buckets: QuickOpenItem[][] = [[], [], [], []];
  let worst = 3;
  const qMask = maskOf(q);
  for (const item of items) {
    const score = scoreLowered(lowerOf(item), q, qMask, worst);
    if (score === null || buckets[score].length >= limit) continue;
    buckets[score].push(item);
    let count = 0;
    for (let s = 0; s < worst; s++) {
      count += buckets[s].length;
      if (count >= limit) {
        worst = s;
        break;
      }
    }
    if (worst === 0 && buckets[0].length >= limit) break;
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
