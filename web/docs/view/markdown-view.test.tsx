import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { cleanup, fireEvent, render, waitFor, within } from '@testing-library/react';
import type { SupabaseClient } from '@supabase/supabase-js';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { authStore } from '../../app/auth/auth-store';
import { setSupabaseClientForTests } from '../../app/cloud/client';
import { resetDocSourceForTests, setDocSource } from '../../app/docs/source';
import { TranslationsProvider } from '../../app/i18n/translations-provider';
import { DEMO_USERS, signedInClient, startLocalCloud, type LocalCloud } from '../../app/testing/local-cloud';
import { createCloudDocSource } from '../source/cloud-source';
import { loadMarkdownPlugins, MarkdownView, type MarkdownViewProps } from './MarkdownView';
import { prepareMarkdown } from './prepare';


let cloud: LocalCloud;
let client: SupabaseClient;
let project: string;
let repo: string;

beforeAll(async () => {
  cloud = await startLocalCloud();
  client = await signedInClient(cloud, DEMO_USERS.a.email);
  const { data } = await client.auth.getSession();
  authStore.getState().setAuth(data.session!);
  setSupabaseClientForTests(client);
  setDocSource(createCloudDocSource({ client: () => client, cache: null, fetch: cloud.fetch }));
  const row = (await cloud.db.query<{ id: string; project_id: string }>(`select id, project_id from public.repository where name = 'demo-docs'`)).rows[0];
  repo = row.id;
  project = row.project_id;
  await loadMarkdownPlugins();
}, 180_000);

afterAll(async () => {
  setSupabaseClientForTests(null);
  resetDocSourceForTests();
  authStore.getState().reset();
  await cloud.close();
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function show(content: string, props: Partial<MarkdownViewProps> = {}) {
  const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const view = render(
    <QueryClientProvider client={queryClient}>
      <TranslationsProvider>
        <MarkdownView content={content} docPath="docs/a.md" projectId={project} repositoryId={repo} {...props} />
      </TranslationsProvider>
    </QueryClientProvider>,
  );
  return view.container.querySelector<HTMLElement>('[data-slot="markdown-view"]')!;
}

describe('callouts', () => {
  it.each([
    ['> [!WARNING] Disk space\n> Keep 10 GB free.', 'warning', 'Disk space', 'triangle-alert', '--warning', ['Keep 10 GB free.']],
    ['> [!warning]\n> Body text', 'warning', 'Warning', 'triangle-alert', '--warning', ['Body text']],
    ['> [!warning]', 'warning', 'Warning', 'triangle-alert', '--warning', []],
    ['> [!tip]- Folded\n> Inside', 'tip', 'Folded', 'flame', '--primary', ['Inside']],
    ['> [!quote]\n> Words', 'quote', 'Quote', 'quote', '--faint', ['Words']],
    ['> [!mystery]\n> Odd', 'mystery', 'Note', 'info', '--agent', ['Odd']],
  ])('%j', async (markdown, type, title, icon, colour, paragraphs) => {
    const view = show(markdown);
    const box = await waitFor(() => {
      const found = view.querySelector<HTMLElement>('[data-slot="callout"]');
      expect(found).not.toBeNull();
      return found!;
    });
    expect(box.dataset.callout).toBe(type);
    expect(box.querySelector('[data-slot="callout-title"]')?.textContent).toBe(title);
    expect(box.querySelector('[data-icon]')?.getAttribute('data-icon')).toBe(icon);
    expect(box.style.borderLeft).toContain(`var(${colour})`);
    expect(box.style.background).toContain('7%');
    expect([...box.querySelectorAll('p')].map((p) => p.textContent)).toEqual(paragraphs);
    expect(box.textContent).not.toContain('[!');
  });

  it('leaves a plain quote a quote', async () => {
    const view = show('> Just words\n> [!note] not first');
    const quote = await waitFor(() => view.querySelector('blockquote')!);
    expect(view.querySelector('[data-slot="callout"]')).toBeNull();
    expect(quote.textContent).toContain('[!note] not first');
  });
});

describe('wiki links and anchors', () => {
  it('a wiki link becomes a button outside code and stays text inside it', async () => {
    const onWikilinkClick = vi.fn();
    const view = show('See [[Setup]] and `[[Setup]]` here.\n\n```\n[[Fenced]]\n```\n\n    [[Indented]]\n', { onWikilinkClick });
    const button = await within(view).findByRole('button', { name: '[[Setup]]' });
    fireEvent.click(button);
    expect(onWikilinkClick).toHaveBeenCalledWith('Setup');
    expect(within(view).getAllByRole('button')).toHaveLength(1);
    const codes = [...view.querySelectorAll('code')].map((code) => code.textContent);
    expect(codes).toEqual(['[[Setup]]', '[[Fenced]]\n', '[[Indented]]\n']);
  });

  it('an anchor tag gives its name as an id that an in-page link jumps to; other raw HTML shows as text', async () => {
    const scroll = vi.fn();
    Element.prototype.scrollIntoView = scroll;
    const view = show('Intro\n\n<a name="billing"></a>\n\nSee [billing](#billing) and `<a name="kept"></a>` and <b>bold</b>.');
    const jump = await within(view).findByRole('link', { name: 'billing' });
    const target = view.querySelector('#billing');
    expect(target).not.toBeNull();
    expect(jump.getAttribute('href')).toBe('#billing');
    fireEvent.click(jump);
    expect(scroll).toHaveBeenCalledTimes(1);
    expect(scroll.mock.instances[0]).toBe(target);
    expect(view.querySelector('#kept')).toBeNull();
    expect(view.textContent).toContain('<b>bold</b>');
    expect(view.querySelector('b')).toBeNull();
  });

  it('the text rewrite keeps code and odd backtick runs as they are', () => {
    expect(prepareMarkdown('a `` [[x]] `` b [[y]]')).toBe('a `` [[x]] `` b [y](#wikilink=y)');
    expect(prepareMarkdown('a ``open [[x]]')).toBe('a ``open [x](#wikilink=x)');
    expect(prepareMarkdown('[[a b]] [[ ]]')).toBe('[a b](#wikilink=a%20b) [[ ]]');
    expect(prepareMarkdown('~~~\n<a id="x"></a>\n~~~\n<a id="y"></a>')).toBe('~~~\n<a id="x"></a>\n~~~\n[](#doc-anchor=y)');
  });
});

describe('links', () => {
  it.each([
    ['spec.md#goals', 'docs/a.md', 'file', ['docs/spec.md', 'goals']],
    ['guide/setup.md', 'docs/a.md', 'file', ['docs/guide/setup.md', '']],
    ['../b.md#x%20y', 'docs/guide/a.md', 'file', ['docs/b.md', 'x y']],
    ['assets/chart.png', 'docs/a.md', 'file', ['docs/assets/chart.png', '']],
    ['../outside.md', 'docs/a.md', 'external', '../outside.md'],
    ['https://example.com/x', 'docs/a.md', 'external', 'https://example.com/x'],
    ['mailto:a@example.com', 'docs/a.md', 'external', 'mailto:a@example.com'],
  ])('%s from %s', async (href, docPath, kind, expected) => {
    const onDocFileClick = vi.fn();
    const view = show(`[go](${href})`, { docPath, onDocFileClick });
    if (kind === 'file') {
      fireEvent.click(await within(view).findByRole('button', { name: 'go' }));
      expect(onDocFileClick).toHaveBeenCalledWith(...(expected as string[]));
    } else {
      const link = await within(view).findByRole('link', { name: 'go' });
      expect(link.getAttribute('href')).toBe(expected);
      expect(link.getAttribute('target')).toBe('_blank');
      expect(link.getAttribute('rel')).toContain('noreferrer');
    }
  });

  it('without a file handler a document link opens by its base name; a script address is dropped', async () => {
    const onWikilinkClick = vi.fn();
    const view = show('[doc](guide/setup.md) [bad](javascript:alert(1))', { onWikilinkClick });
    fireEvent.click(await within(view).findByRole('button', { name: 'doc' }));
    expect(onWikilinkClick).toHaveBeenCalledWith('setup');
    expect(view.innerHTML).not.toContain('javascript:');
  });
});

describe('rendering pipeline', () => {
  it('gives headings slug ids, highlights named languages only, renders math and task boxes read-only', async () => {
    const view = show(
      '## Getting Started\n\nline one\nline two\n\n```ts\nconst x = 1;\n```\n\n```nosuchlang\nkeep me\n```\n\n```\nplain\n```\n\n$x^2$ and\n\n$$\n\\frac{a}{b}\n$$\n\n- [x] done\n\n| a | b |\n|---|---|\n| 1 | 2 |',
    );
    await waitFor(() => expect(view.querySelector('h2')).not.toBeNull());
    expect(view.querySelector('h2')?.id).toBe('getting-started');
    expect(view.querySelector('p')?.querySelector('br')).not.toBeNull();
    const blocks = [...view.querySelectorAll('pre code')];
    expect(blocks[0].querySelector('.hljs-keyword')?.textContent).toBe('const');
    expect(blocks[1].textContent).toBe('keep me\n');
    expect(blocks[1].querySelector('span')).toBeNull();
    expect(blocks[2].querySelector('span')).toBeNull();
    expect(view.querySelectorAll('.katex').length).toBe(2);
    expect(view.querySelector('.katex-display')).not.toBeNull();
    const box = view.querySelector<HTMLInputElement>('input[type="checkbox"]')!;
    expect(box.checked).toBe(true);
    expect(box.readOnly || box.disabled).toBe(true);
    expect(view.querySelector('[data-slot="table-scroll"] table')).not.toBeNull();
  });
});

describe('titles, empty targets and dollars', () => {
  it('keeps link and image titles as the element\'s title', async () => {
    const view = show('[out](https://example.com/x "Example site") [in](spec.md "The spec") ![pic](https://example.com/p.png "A picture")', {
      onDocFileClick: vi.fn(),
    });
    expect((await within(view).findByRole('link', { name: 'out' })).getAttribute('title')).toBe('Example site');
    expect(within(view).getByRole('button', { name: 'in' }).getAttribute('title')).toBe('The spec');
    // Another host's picture loads once the reader asks for it, with its title.
    fireEvent.click(view.querySelector<HTMLElement>('[data-slot="remote-media"]')!);
    expect(view.querySelector('img')?.getAttribute('title')).toBe('A picture');
  });

  it('renders a link with an empty target as a link', async () => {
    const view = show('see [link]() here');
    const link = await within(view).findByRole('link', { name: 'link' });
    expect(fireEvent.click(link)).toBe(false);
  });

  it.each([
    ['It costs $5 and $10 today.', 'It costs $5 and $10 today.', []],
    ['$x$ and $a+b$', null, ['x', 'a+b']],
    ['a $5 fee, then $x$', null, ['x']],
    ['$ x$ stays text', '$ x$ stays text', []],
    ['$x $ stays text', '$x $ stays text', []],
    ['a $x$5 total', 'a $x$5 total', []],
    ['escaped \\$x\\$ stays text', 'escaped $x$ stays text', []],
    ['`$5 and $10` in code', '$5 and $10 in code', []],
  ])('reads inline maths in %j', async (markdown, text, formulas) => {
    const view = show(markdown);
    await waitFor(() => expect(view.querySelector('p')).not.toBeNull());
    // Each formula's source, as the maths renderer keeps it beside the drawing.
    const sources = [...view.querySelectorAll('.katex annotation')].map((annotation) => annotation.textContent);
    expect(sources).toEqual(formulas);
    if (text !== null) expect(view.querySelector('p')?.textContent).toBe(text);
  });
});

describe('DocMedia', () => {
  it('loads a document attachment at its labelled size, and names a missing one', async () => {
    const view = show('![x|300](../assets/architecture-overview.png)\n\n![gone](../assets/missing.png)\n\n![ext|120x80](https://example.com/i.png)', {
      docPath: 'docs/guide/setup.md',
    });
    await within(view).findByText('Attachment not found: docs/assets/missing.png');
    // Another host's image waits for the reader.
    fireEvent.click(within(view).getByRole('button', { name: /^Load image from example\.com/ }));
    const images = await waitFor(() => {
      const found = [...view.querySelectorAll<HTMLImageElement>('img[data-slot="doc-media"]')];
      expect(found).toHaveLength(2);
      return found;
    });
    const attached = images.find((img) => img.alt === 'x')!;
    expect(attached.style.width).toBe('300px');
    expect(attached.getAttribute('src')).toMatch(/^http.*token=/);
    const external = images.find((img) => img.alt === 'ext')!;
    expect(external.getAttribute('src')).toBe('https://example.com/i.png');
    expect([external.style.width, external.style.height]).toEqual(['120px', '80px']);
  });
});
