// Search over the bodies the docs page already holds: a rank per document and
// a short snippet around the first match in its body.

export interface SearchDoc {
  title: string;
  /** The path without "docs/". */
  relPath: string;
  body: string;
}

export interface SearchHit {
  title: string;
  relPath: string;
  /** 0 title starts with the query, 1 title contains it, 2 path contains it, 3 body contains it. */
  score: number;
  snippet: string | null;
}

export const SEARCH_LIMIT = 20;
const SNIPPET_BEFORE = 30;
const SNIPPET_LENGTH = 140;

function snippetAt(body: string, at: number): string {
  const start = Math.max(0, at - SNIPPET_BEFORE);
  const end = Math.min(body.length, start + SNIPPET_LENGTH);
  const text = body.slice(start, end).replace(/\s+/g, ' ').trim();
  return `${start > 0 ? '… ' : ''}${text}${end < body.length ? ' …' : ''}`;
}

/**
 * Bodies lower-cased once per body string: a keystroke then costs one scan of
 * each. The cache holds the strings weakly through their documents.
 */
const lowered = new WeakMap<SearchDoc, { body: string; lower: string }>();

function lowerBody(doc: SearchDoc): string {
  const cached = lowered.get(doc);
  if (cached && cached.body === doc.body) return cached.lower;
  const lower = doc.body.toLowerCase();
  lowered.set(doc, { body: doc.body, lower });
  return lower;
}

/** The documents matching the query, best first, at most `limit`. */
export function searchDocs(docs: readonly SearchDoc[], query: string, limit: number = SEARCH_LIMIT): SearchHit[] {
  const q = query.trim().toLowerCase();
  if (q === '') return [];
  const ranked: { hit: SearchHit; index: number }[] = [];
  docs.forEach((doc, index) => {
    const title = doc.title.toLowerCase();
    const at = lowerBody(doc).indexOf(q);
    let score: number;
    if (title.startsWith(q)) score = 0;
    else if (title.includes(q)) score = 1;
    else if (doc.relPath.toLowerCase().includes(q)) score = 2;
    else if (at >= 0) score = 3;
    else return;
    // Lower-casing keeps offsets for the scripts documents are written in; a
    // character whose lower case differs in length only shifts the cut.
    ranked.push({ hit: { title: doc.title, relPath: doc.relPath, score, snippet: at >= 0 ? snippetAt(doc.body, at) : null }, index });
  });
  ranked.sort((a, b) => a.hit.score - b.hit.score || a.index - b.index);
  return ranked.slice(0, limit).map((r) => r.hit);
}

/** The text split into plain and matched parts: every non-overlapping case-insensitive occurrence, left to right. */
export function highlightParts(text: string, query: string): { text: string; match: boolean }[] {
  if (query === '') return [{ text, match: false }];
  const lowerText = text.toLowerCase();
  const lowerQuery = query.toLowerCase();
  const parts: { text: string; match: boolean }[] = [];
  let from = 0;
  for (let at = lowerText.indexOf(lowerQuery); at >= 0; at = lowerText.indexOf(lowerQuery, from)) {
    if (at > from) parts.push({ text: text.slice(from, at), match: false });
    parts.push({ text: text.slice(at, at + lowerQuery.length), match: true });
    from = at + lowerQuery.length;
  }
  if (from < text.length || parts.length === 0) parts.push({ text: text.slice(from), match: false });
  return parts;
}
