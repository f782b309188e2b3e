import GithubSlugger from 'github-slugger';
import { closesFence, fenceOpening, type Fence } from './fences';

// A long document is rendered in stages: the first screenful at once, the
// rest in later frames. The text is cut only where a new top-level block
// starts, so every stage renders exactly as it would inside the whole
// document; heading ids carry on across stages as one renderer would give them.

/** Characters of the first stage (about one screenful) and of each later one. */
export const FIRST_STAGE_CHARS = 3_000;
export const LATER_STAGE_CHARS = 12_000;

const MATH_FENCE = /^ {0,3}\$\$/;
// Link reference definitions and footnotes are resolved across the whole document.
const DEFINITION = /^ {0,3}\[[^\]\n]+\]:/m;
// A line that would continue a list (or a block) begun before the blank line.
const LIST_ITEM = /^(?:[-*+]|\d{1,9}[.)])(?:[ \t]|$)/;
const HTML_COMMENT_OPEN = /^ {0,3}<!--/;

/**
 * Cuts Markdown into stages of about `first` characters, then `later`
 * characters each. A cut falls only before a line that starts a new
 * top-level block: at its first column, after a blank line, outside code and
 * math blocks and HTML comments, and not a list item. A text with link
 * definitions or footnotes stays whole.
 */
export function splitMarkdownStages(text: string, first = FIRST_STAGE_CHARS, later = LATER_STAGE_CHARS): string[] {
  if (text.length <= first || DEFINITION.test(text)) return [text];
  const lines = text.split('\n');
  const stages: string[] = [];
  let start = 0;
  let size = 0;
  let fence: Fence | null = null;
  let math = false;
  let comment = false;
  let previousBlank = false;
  for (let i = 0; i < lines.length; i += 1) {
    const line = lines[i];
    const limit = stages.length === 0 ? first : later;
    const opensBlock =
      !fence && !math && !comment && previousBlank && i > start && /^\S/.test(line) && !LIST_ITEM.test(line);
    if (opensBlock && size >= limit) {
      stages.push(lines.slice(start, i).join('\n'));
      start = i;
      size = 0;
    }
    size += line.length + 1;
    if (fence) {
      if (closesFence(line, fence)) fence = null;
    } else if (math) {
      if (line.includes('$$')) math = false;
    } else if (comment) {
      if (line.includes('-->')) comment = false;
    } else {
      const opening = fenceOpening(line);
      if (opening) fence = opening;
      else if (MATH_FENCE.test(line)) math = !/\$\$.*\$\$/.test(line.trim());
      else if (HTML_COMMENT_OPEN.test(line)) comment = !line.includes('-->', line.indexOf('<!--') + 4);
    }
    previousBlank = line.trim() === '';
  }
  stages.push(lines.slice(start).join('\n'));
  return stages;
}

interface HastNode {
  type: string;
  tagName?: string;
  value?: string;
  properties?: Record<string, unknown>;
  children?: HastNode[];
}

function textOf(node: HastNode): string {
  if (node.type === 'text') return node.value ?? '';
  return node.children ? node.children.map(textOf).join('') : '';
}

function visitHeadings(node: HastNode, each: (heading: HastNode) => void): void {
  if (node.type === 'element' && node.tagName && /^h[1-6]$/.test(node.tagName)) each(node);
  if (node.children) for (const child of node.children) visitHeadings(child, each);
}

export interface SeededSlugOptions {
  /** The texts of the headings of the earlier stages, in order. */
  seed: readonly string[];
  /** Receives the texts of this stage's headings, in order. */
  headings: string[];
}

/**
 * Heading ids as the git host's slugs, deduplicated over the whole document:
 * the slugger first takes the headings of the earlier stages.
 */
export function rehypeSeededSlug(options: SeededSlugOptions) {
  return (tree: HastNode) => {
    const slugger = new GithubSlugger();
    for (const text of options.seed) slugger.slug(text);
    options.headings.length = 0;
    visitHeadings(tree, (heading) => {
      const properties = (heading.properties ??= {});
      if (properties.id) return;
      const text = textOf(heading);
      options.headings.push(text);
      properties.id = slugger.slug(text);
    });
  };
}

type Listener = (id: string) => void;
const revealListeners = new Set<Listener>();

/** Called with an element id that a caller wants shown: staged views render the rest. */
export function onRevealRequest(listener: Listener): () => void {
  revealListeners.add(listener);
  return () => {
    revealListeners.delete(listener);
  };
}

/**
 * Scrolls to the element of an id in the document view; when a staged view
 * has not rendered it yet, the view renders all its stages first and scrolls
 * to it then. False when no view can show it.
 */
export function revealDocAnchor(id: string, behavior: ScrollBehavior = 'smooth'): boolean {
  const target = document.getElementById(id);
  if (target) {
    target.scrollIntoView({ block: 'start', behavior });
    return true;
  }
  for (const listener of [...revealListeners]) listener(id);
  return revealListeners.size > 0;
}
