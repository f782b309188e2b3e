import { buildDocLink } from './outline';

// Wiki-link completion: the query after the last "[[" of the line, the
// matching candidates and the text a chosen one is written as.

export interface WikilinkCandidate {
  /** A document's base name, or "#" and an issue number. */
  slug: string;
  title: string;
  /** Document path; empty for issues. */
  path: string;
  /** Document text; empty for issues. */
  body: string;
  /** An issue's page on the git host. */
  href?: string;
}

export const MAX_WIKILINK_OPTIONS = 6;

/** The "[[" query before the cursor: where it starts and what was typed, or null. */
export function wikilinkQuery(lineBeforeCursor: string): { start: number; query: string } | null {
  const start = lineBeforeCursor.lastIndexOf('[[');
  if (start < 0) return null;
  const query = lineBeforeCursor.slice(start + 2);
  if (query.includes(']]') || query.includes('[[')) return null;
  return { start, query };
}

export function candidateMatches(candidate: WikilinkCandidate, query: string): boolean {
  const q = query.trim().toLowerCase();
  return q === '' || candidate.slug.toLowerCase().includes(q) || candidate.title.toLowerCase().includes(q);
}

/** The first candidates that match, in their order. */
export function matchWikilinks(candidates: readonly WikilinkCandidate[], query: string, limit = MAX_WIKILINK_OPTIONS): WikilinkCandidate[] {
  const out: WikilinkCandidate[] = [];
  for (const candidate of candidates) {
    if (out.length >= limit) break;
    if (candidateMatches(candidate, query)) out.push(candidate);
  }
  return out;
}

/** What a chosen candidate replaces the "[[" query with. */
export function wikilinkInsertText(candidate: WikilinkCandidate, docPath: string | undefined): string {
  if (candidate.path) return buildDocLink({ target: candidate, sourcePath: docPath || undefined });
  if (candidate.href) return `[${candidate.slug}](${candidate.href})`;
  return candidate.slug;
}
