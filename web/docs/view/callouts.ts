import type { Blockquote, Nodes, Root } from 'mdast';

// Callouts: a quote whose first line is "[!type]" with an optional "+" or
// "-" and a title becomes a titled, coloured box. The table gives each type
// its icon, default title and colour token.

export type CalloutIcon = 'pencil' | 'info' | 'flame' | 'check' | 'circle-question-mark' | 'triangle-alert' | 'x' | 'bug' | 'quote';
export type CalloutColor = 'agent' | 'primary' | 'warning' | 'notification' | 'faint';

export interface CalloutStyle {
  icon: CalloutIcon;
  title: string;
  color: CalloutColor;
}

const style = (icon: CalloutIcon, title: string, color: CalloutColor): CalloutStyle => ({ icon, title, color });

const CALLOUTS: ReadonlyMap<string, CalloutStyle> = new Map([
  ['note', style('pencil', 'Note', 'agent')],
  ['info', style('info', 'Info', 'agent')],
  ['tip', style('flame', 'Tip', 'primary')],
  ['hint', style('flame', 'Tip', 'primary')],
  ['success', style('check', 'Success', 'primary')],
  ['check', style('check', 'Success', 'primary')],
  ['done', style('check', 'Done', 'primary')],
  ['question', style('circle-question-mark', 'Question', 'agent')],
  ['help', style('circle-question-mark', 'Help', 'agent')],
  ['faq', style('circle-question-mark', 'FAQ', 'agent')],
  ['warning', style('triangle-alert', 'Warning', 'warning')],
  ['caution', style('triangle-alert', 'Caution', 'warning')],
  ['attention', style('triangle-alert', 'Attention', 'warning')],
  ['failure', style('x', 'Failure', 'notification')],
  ['fail', style('x', 'Failure', 'notification')],
  ['danger', style('flame', 'Danger', 'notification')],
  ['error', style('x', 'Error', 'notification')],
  ['bug', style('bug', 'Bug', 'notification')],
  ['example', style('pencil', 'Example', 'agent')],
  ['quote', style('quote', 'Quote', 'faint')],
  ['cite', style('quote', 'Quote', 'faint')],
]);

const UNKNOWN = style('info', 'Note', 'agent');

/** How a callout type looks; unknown types look like a note with the info icon. */
export function calloutStyle(type: string): CalloutStyle {
  return CALLOUTS.get(type.toLowerCase()) ?? UNKNOWN;
}

const CALLOUT_LINE = /^\[!(\w+)\][+-]?[ \t]*(.*)$/;

/** The type and title of a callout's first line, or null. */
export function parseCalloutLine(line: string): { type: string; title: string } | null {
  const match = CALLOUT_LINE.exec(line);
  return match ? { type: match[1].toLowerCase(), title: match[2].trim() } : null;
}

function markCallout(quote: Blockquote): void {
  const first = quote.children[0];
  if (!first || first.type !== 'paragraph') return;
  const head = first.children[0];
  if (!head || head.type !== 'text') return;
  const lineEnd = head.value.indexOf('\n');
  const line = lineEnd < 0 ? head.value : head.value.slice(0, lineEnd);
  const callout = parseCalloutLine(line);
  if (!callout) return;
  if (lineEnd >= 0) {
    head.value = head.value.slice(lineEnd + 1);
  } else {
    // The line is the whole text node: drop it and the hard break that ended it.
    first.children.shift();
    if (first.children[0]?.type === 'break') first.children.shift();
    const lead = first.children[0];
    if (lead?.type === 'text') lead.value = lead.value.replace(/^[ \t]*\n?/, '');
  }
  if (first.children.length === 0 || first.children.every((child) => child.type === 'text' && child.value.trim() === '')) {
    quote.children.shift();
  }
  quote.data = {
    ...quote.data,
    hProperties: { className: ['callout'], dataCallout: callout.type, dataCalloutTitle: callout.title },
  };
}

function walk(node: Nodes): void {
  if (node.type === 'blockquote') markCallout(node);
  if ('children' in node) for (const child of node.children) walk(child as Nodes);
}

/** The remark plugin that marks callout quotes for the renderer. */
export function remarkCallouts() {
  return (tree: Root) => walk(tree);
}
