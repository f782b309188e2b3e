import { docBaseName } from './paths';

// What a Markdown document says about itself and its neighbours: the front
// matter at its top, the wiki links in double square brackets and the
// ordinary Markdown links to other documents.

export interface FrontMatter {
  tags: string[];
  updated: string | null;
}

function tagList(value: string): string[] {
  let inner = value;
  if (inner.startsWith('[')) inner = inner.slice(1);
  if (inner.endsWith(']')) inner = inner.slice(0, -1);
  const tags: string[] = [];
  for (const item of inner.split(',')) {
    const tag = item.trim();
    if (tag !== '' && !tags.includes(tag)) tags.push(tag);
  }
  return tags;
}

/**
 * Splits the front matter off a document: a first line of "---" and a later
 * line of "---" enclose "key: value" lines, of which `tags` and `updated`
 * count. Without a closing line the whole text is content.
 */
export function parseFrontMatter(markdown: string): { frontMatter: FrontMatter; content: string } {
  const lines = markdown.split('\n');
  if (lines.length < 2 || lines[0].trim() !== '---') return { frontMatter: { tags: [], updated: null }, content: markdown };
  let close = -1;
  for (let i = 1; i < lines.length; i += 1) {
    if (lines[i].trim() === '---') {
      close = i;
      break;
    }
  }
  if (close < 0) return { frontMatter: { tags: [], updated: null }, content: markdown };
  const frontMatter: FrontMatter = { tags: [], updated: null };
  for (const line of lines.slice(1, close)) {
    const colon = line.indexOf(':');
    if (colon < 0) continue;
    const key = line.slice(0, colon).trim();
    const value = line.slice(colon + 1).trim();
    if (key === 'tags') frontMatter.tags = tagList(value);
    else if (key === 'updated') frontMatter.updated = value === '' ? null : value;
  }
  const content = lines.slice(close + 1).join('\n').replace(/^\n+/, '');
  return { frontMatter, content };
}

// ---------------------------------------------------------------------------
// Wiki links

/** The link-target prefix that marks a wiki link after `linkifyWikiLinks`. */
export const WIKILINK_MARKER = '#wikilink=';

const WIKI_LINK = /\[\[([^\]]*)\]\]/g;

/** The names of the wiki links, trimmed, non-empty, each once in order of first occurrence. */
export function wikiLinkNames(markdown: string): string[] {
  const names: string[] = [];
  const seen = new Set<string>();
  for (const match of markdown.matchAll(WIKI_LINK)) {
    const name = match[1].trim();
    if (name === '' || seen.has(name)) continue;
    seen.add(name);
    names.push(name);
  }
  return names;
}

/** Every wiki link turned into a Markdown link whose target carries the name after `WIKILINK_MARKER`. */
export function linkifyWikiLinks(markdown: string): string {
  return markdown.replace(WIKI_LINK, (whole, inner: string) => {
    const name = inner.trim();
    if (name === '') return whole;
    return `[${name}](${WIKILINK_MARKER}${encodeURIComponent(name)})`;
  });
}

/** The wiki-link name a link target carries, or null when it is no wiki link. */
export function wikiLinkTarget(href: string): string | null {
  if (!href.startsWith(WIKILINK_MARKER)) return null;
  const rest = href.slice(WIKILINK_MARKER.length);
  try {
    return decodeURIComponent(rest);
  } catch {
    return rest;
  }
}

// ---------------------------------------------------------------------------
// Markdown links to documents

export interface DocLinkOccurrence {
  /** The target as written, fragment included. */
  target: string;
  /** The target up to its first "#". */
  docTarget: string;
  index: number;
  length: number;
}

// [text](target "title") or [text](<target> 'title'); a leading "!" (an image) is captured to be skipped.
const MARKDOWN_LINK = /(!?)\[[^\]\n]*\]\(\s*(?:<([^>\n]*)>|([^\s()<>]+))(?:\s+(?:"[^"\n]*"|'[^'\n]*'))?\s*\)/g;

/** The Markdown links (images skipped) whose target, cut at the first "#", ends with ".md". */
export function markdownDocLinks(markdown: string): DocLinkOccurrence[] {
  const links: DocLinkOccurrence[] = [];
  for (const match of markdown.matchAll(MARKDOWN_LINK)) {
    if (match[1] === '!') continue;
    const target = match[2] ?? match[3] ?? '';
    const hash = target.indexOf('#');
    const docTarget = hash < 0 ? target : target.slice(0, hash);
    if (!docTarget.endsWith('.md')) continue;
    links.push({ target, docTarget, index: match.index, length: match[0].length });
  }
  return links;
}

// ---------------------------------------------------------------------------
// Finding a document by name

/** The first document whose base name or title equals the trimmed name, ignoring case. */
export function findDocByName<T extends { path: string; title: string }>(docs: readonly T[], name: string): T | undefined {
  const wanted = name.trim().toLowerCase();
  if (wanted === '') return undefined;
  return docs.find((doc) => docBaseName(doc.path).toLowerCase() === wanted || doc.title.toLowerCase() === wanted);
}
