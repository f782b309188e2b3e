import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, render, waitFor } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, onTestFinished, vi } from 'vitest';
import { TranslationsProvider } from '../../app/i18n/translations-provider';
import { docOutline } from '../editor/outline';
import { loadMarkdownPlugins, MarkdownView } from './MarkdownView';
import { revealDocAnchor, splitMarkdownStages } from './staged';


beforeAll(async () => {
  await loadMarkdownPlugins();
}, 60_000);

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const filler = (n: number) => `Plain prose number ${n} that fills the document with ordinary words. `.repeat(6);

/**
 * A long document whose blocks would change if cut in the wrong place: code and math with blank
 * lines and lines at the first column, loose lists, a callout, a table, and one heading text
 * repeated in every section (the ids must go on counting across stages).
 */
function longDocument(sections = 40): string {
  const parts: string[] = ['# Handbook', ''];
  for (let i = 0; i < sections; i += 1) {
    parts.push('## Section', '', filler(i), '');
    if (i % 5 === 0) parts.push('```js', 'const a = 1;', '', 'function b() {}', '', '## not a heading', '```', '');
    if (i % 7 === 0) parts.push('$$', 'a + b', '', 'c = d', '$$', '');
    if (i % 3 === 0) parts.push('1. first', '', '2. second', '', '3. third', '');
    if (i % 4 === 0) parts.push('> [!NOTE] Remember', '> Keep it short.', '');
    if (i % 6 === 0) parts.push('| a | b |', '| - | - |', '| 1 | 2 |', '');
    parts.push(`### Part ${i % 3}`, '', filler(i + 100), '');
  }
  return parts.join('\n');
}

function show(content: string) {
  const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const view = render(
    <QueryClientProvider client={queryClient}>
      <TranslationsProvider>
        <MarkdownView content={content} docPath="docs/handbook.md" projectId="p" repositoryId="r" />
      </TranslationsProvider>
    </QueryClientProvider>,
  );
  return view.container.querySelector<HTMLElement>('[data-slot="markdown-view"]')!;
}

const allShown = (element: HTMLElement) => element.dataset.stagesShown === element.dataset.stages;

describe('splitMarkdownStages', () => {
  it('keeps a short text whole and loses no character of a long one', () => {
    expect(splitMarkdownStages('# Short\n\ntext')).toEqual(['# Short\n\ntext']);
    const text = longDocument();
    const stages = splitMarkdownStages(text, 2_000, 4_000);
    expect(stages.length).toBeGreaterThan(5);
    expect(stages.join('\n')).toBe(text);
    expect(stages[0].length).toBeLessThan(4_000);
  });

  it.each([
    ['a fenced block with blank lines', '```\ncode\n\nTOP-LEVEL-LOOKING\n```'],
    ['a tilde fence', '~~~\ncode\n\nTOP-LEVEL-LOOKING\n~~~'],
    ['a math block', '$$\na\n\nTOP-LEVEL-LOOKING\n$$'],
    ['an HTML comment', '<!-- note\n\nTOP-LEVEL-LOOKING\n-->'],
  ])('never cuts inside %s', (_name, block) => {
    const text = `${'Intro words here.\n\n'.repeat(10)}${block}\n\n${'Outro words here.\n\n'.repeat(10)}`;
    for (const first of [1, 20, 60, 120, 200]) {
      const stages = splitMarkdownStages(text, first, 1);
      expect(stages.join('\n')).toBe(text);
      expect(stages.some((stage) => stage.startsWith('TOP-LEVEL-LOOKING'))).toBe(false);
      expect(stages.some((stage) => stage.includes(block))).toBe(true);
    }
  });

  it('does not cut before a list item or an indented line, and keeps a text with definitions whole', () => {
    const list = `${'Intro.\n\n'.repeat(5)}- one\n\n- two\n\n    indented\n\n3) three\n\nAfter.`;
    const stages = splitMarkdownStages(list, 1, 1);
    expect(stages.join('\n')).toBe(list);
    for (const stage of stages.slice(1)) expect(stage).not.toMatch(/^(?:- |3\) | {4})/);
    expect(stages.at(-1)).toBe('After.');
    const withDefinition = `${'Words.\n\n'.repeat(50)}See [the site][site].\n\n[site]: https://example.com`;
    expect(splitMarkdownStages(withDefinition, 1, 1)).toEqual([withDefinition]);
    const withFootnote = `${'Words.\n\n'.repeat(50)}Claim.[^1]\n\n[^1]: Source.`;
    expect(splitMarkdownStages(withFootnote, 1, 1)).toEqual([withFootnote]);
  });
});

describe('a long document rendered in stages', () => {
  it('shows the first screenful at once and ends exactly as the document rendered whole', async () => {
    const text = longDocument();
    const staged = show(text);
    expect(Number(staged.dataset.stages)).toBeGreaterThan(2);
    // The first render holds the first stage only.
    expect(staged.dataset.stagesShown).toBe('1');
    expect(staged.textContent).toContain('Plain prose number 0');
    expect(staged.textContent).not.toContain('Plain prose number 39');
    await waitFor(() => expect(allShown(staged)).toBe(true));
    const stagedHtml = staged.innerHTML;
    cleanup();
    // A link definition keeps the text in one stage and renders nothing itself.
    const whole = show(`${text}\n\n[unused]: https://example.com`);
    expect(whole.dataset.stages).toBe('1');
    await waitFor(() => expect(whole.textContent).toContain('Plain prose number 39'));
    expect(stagedHtml).toBe(whole.innerHTML);
  });

  it('numbers repeated headings across stages as the outline does', async () => {
    const text = longDocument();
    const staged = show(text);
    await waitFor(() => expect(allShown(staged)).toBe(true));
    const ids = [...staged.querySelectorAll('h1, h2, h3')].map((heading) => heading.id);
    expect(ids).toEqual(docOutline(text).filter((entry) => entry.kind === 'heading').map((entry) => entry.anchor));
    expect(new Set(ids).size).toBe(ids.length);
    expect(ids).toContain('section-39');
  });

  it('renders the rest at once to reveal a heading that is not shown yet', async () => {
    const scrolled: string[] = [];
    const had = Object.getOwnPropertyDescriptor(Element.prototype, 'scrollIntoView');
    Object.defineProperty(Element.prototype, 'scrollIntoView', {
      configurable: true,
      value(this: Element) {
        scrolled.push(this.id);
      },
    });
    onTestFinished(() => {
      if (had) Object.defineProperty(Element.prototype, 'scrollIntoView', had);
      else delete (Element.prototype as { scrollIntoView?: unknown }).scrollIntoView;
    });
    // Stages wait for frames that do not come, so only a reveal can show the last section.
    vi.spyOn(window, 'requestAnimationFrame').mockImplementation(() => 0);
    const staged = show(longDocument());
    expect(staged.querySelector('#section-39')).toBeNull();
    act(() => {
      expect(revealDocAnchor('section-39')).toBe(true);
    });
    await waitFor(() => expect(staged.querySelector('#section-39')).not.toBeNull());
    await waitFor(() => expect(scrolled).toContain('section-39'));
    expect(allShown(staged)).toBe(true);
  });
});
