import GithubSlugger, { slug as githubSlug } from 'github-slugger';
import { relativeDocLink } from '../../app/docs/paths';
import { closesFence, fenceOpening, type Fence } from '../view/fences';

// A document's outline (headings and named link targets with the slugs a git
// host gives them), the section a position belongs to, and the Markdown of a
// link to a document or one of its sections.

export interface OutlineEntry {
  kind: 'heading' | 'anchor';
  label: string;
  anchor: string;
  /** 1–6 for headings, 0 for anchors. */
  level: number;
}

export interface DocLinkTarget {
  title: string;
  path: string;
}

const ANCHOR_TAG = /<a\s+(?:name|id)=["']([^"']+)["']\s*>\s*<\/a>/g;
// Private-use characters around an anchor's name stand for its tag while a line is read.
const MARK_OPEN = '\uE000';
const MARK_CLOSE = '\uE001';
const MARKER = /\uE000([^\uE001]*)\uE001/g;
const ATX = /^ {0,3}(#{1,6})(?:[ \t]+(.*?))?[ \t]*$/;
const SETEXT_UNDERLINE = /^ {0,3}(=+|-+)[ \t]*$/;

/** Replaces anchor tags outside inline code spans by markers. */
function markAnchors(line: string): string {
  return line
    .split(/(`+[^`]*`+)/)
    .map((part, index) => (index % 2 === 1 ? part : part.replace(ANCHOR_TAG, (_tag, name: string) => `${MARK_OPEN}${name}${MARK_CLOSE}`)))
    .join('');
}

/** A heading's text as a label: no markers, links reduced to their text. */
function headingLabel(text: string): string {
  return text
    .replace(MARKER, '')
    .replace(/!?\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/\s+/g, ' ')
    .trim();
}

function atxText(line: string): { level: number; text: string } | null {
  const match = ATX.exec(line);
  if (!match) return null;
  const text = (match[2] ?? '').replace(/(?:^|[ \t]+)#+$/, '');
  return { level: match[1].length, text };
}

/** Lines outside fenced blocks, with their offsets, anchors turned into markers. */
function linesOutsideFences(markdown: string): Array<{ text: string; inFence: boolean }> {
  const lines = markdown.split(/\r?\n/);
  const out: Array<{ text: string; inFence: boolean }> = [];
  let fence: Fence | null = null;
  for (const line of lines) {
    if (fence) {
      if (closesFence(line, fence)) fence = null;
      out.push({ text: line, inFence: true });
      continue;
    }
    const opening = fenceOpening(line);
    if (opening) {
      fence = opening;
      out.push({ text: line, inFence: true });
      continue;
    }
    out.push({ text: markAnchors(line), inFence: false });
  }
  return out;
}

/** The headings and named link targets of a document, in order. */
export function docOutline(markdown: string): OutlineEntry[] {
  const lines = linesOutsideFences(markdown);
  const slugger = new GithubSlugger();
  const taken = new Set<string>();
  const entries: OutlineEntry[] = [];
  const addHeading = (level: number, text: string) => {
    const label = headingLabel(text);
    if (label === '') return;
    const anchor = slugger.slug(label);
    taken.add(anchor);
    entries.push({ kind: 'heading', label, anchor, level });
  };
  for (let i = 0; i < lines.length; i += 1) {
    const { text, inFence } = lines[i];
    if (inFence) continue;
    const atx = atxText(text);
    const next = lines[i + 1];
    if (atx) {
      addHeading(atx.level, atx.text);
    } else if (
      next &&
      !next.inFence &&
      text.trim() !== '' &&
      /^ {0,3}\S/.test(text) &&
      SETEXT_UNDERLINE.test(next.text)
    ) {
      addHeading(next.text.trim().startsWith('=') ? 1 : 2, text.trim());
      collectAnchors(text, taken, entries);
      i += 1;
      continue;
    }
    collectAnchors(text, taken, entries);
  }
  return entries;
}

function collectAnchors(line: string, taken: Set<string>, entries: OutlineEntry[]): void {
  for (const match of line.matchAll(MARKER)) {
    const name = match[1];
    if (name === '' || taken.has(name)) continue;
    taken.add(name);
    entries.push({ kind: 'anchor', label: name, anchor: name, level: 0 });
  }
}

/** The slug of the last ATX heading that starts at or before `offset`, or null. */
export function sectionAnchorAt(markdown: string, offset: number): string | null {
  const slugger = new GithubSlugger();
  let inFence = false;
  let lineStart = 0;
  let found: string | null = null;
  for (const line of markdown.split('\n')) {
    if (lineStart > offset) break;
    const trimmed = line.trimStart();
    if (trimmed.startsWith('```') || trimmed.startsWith('~~~')) {
      inFence = !inFence;
    } else if (!inFence) {
      const atx = atxText(line.replace(/\r$/, ''));
      const label = atx ? headingLabel(markAnchors(atx.text)) : '';
      if (label !== '') found = slugger.slug(label);
    }
    lineStart += line.length + 1;
  }
  return found;
}

/** A link target written for a URL: the characters that would end or break it escaped. */
function escapeHref(href: string): string {
  return href.replace(/%/g, '%25').replace(/ /g, '%20').replace(/\(/g, '%28').replace(/\)/g, '%29');
}

/** Link text that cannot close its brackets early. */
function escapeLinkText(text: string): string {
  return text.replace(/([\\[\]])/g, '\\$1');
}

/** The Markdown link from the document at `sourcePath` to `target`, or to one of its sections. */
export function buildDocLink({
  target,
  sourcePath = 'docs/index.md',
  section,
  label,
}: {
  target: DocLinkTarget;
  sourcePath?: string;
  section?: OutlineEntry | null;
  label?: string | null;
}): string {
  const text = escapeLinkText(label?.trim() || section?.label || target.title);
  if (section && target.path === sourcePath) return `[${text}](#${section.anchor})`;
  const href = escapeHref(relativeDocLink(sourcePath, target.path)) + (section ? `#${section.anchor}` : '');
  return `[${text}](${href})`;
}

/** The slug a link target gets from its name. */
export function anchorSlug(name: string): string {
  return githubSlug(name.trim()).toLowerCase();
}

/** The empty anchor element that names a link target, or null when the name gives no slug. */
export function anchorTag(name: string): string | null {
  const anchor = anchorSlug(name);
  return anchor === '' ? null : `<a name="${anchor}"></a>`;
}
