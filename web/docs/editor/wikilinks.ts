import { docBaseName } from '../../app/docs/paths';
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

const GITHUB = 'https://github.com';

/** An issue as completion lists it. */
export interface IssueForLink {
  projectId: string;
  number: number | null;
  title: string;
  /** Its repository's name; empty when unknown. */
  repo: string;
}

/**
 * The candidates of a document: the project's other Markdown documents, then
 * the project's numbered issues, each with its page on the git host when the
 * owner and the repository are known.
 */
export function wikilinkCandidatesOf(
  docs: ReadonlyArray<{ path: string; title: string; body: string }>,
  issues: readonly IssueForLink[],
  options: { projectId: string | undefined; path: string | undefined; owner: string | undefined },
): WikilinkCandidate[] {
  const out: WikilinkCandidate[] = docs
    .filter((doc) => doc.path.endsWith('.md') && doc.path !== options.path)
    .map((doc) => ({ slug: docBaseName(doc.path), title: doc.title, path: doc.path, body: doc.body }));
  if (!options.projectId) return out;
  for (const issue of issues) {
    if (issue.projectId !== options.projectId || issue.number === null) continue;
    const candidate: WikilinkCandidate = { slug: `#${issue.number}`, title: issue.title, path: '', body: '' };
    if (options.owner && issue.repo) {
      candidate.href = `${GITHUB}/${encodeURIComponent(options.owner)}/${encodeURIComponent(issue.repo)}/issues/${issue.number}`;
    }
    out.push(candidate);
  }
  return out;
}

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
