import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { TranslationsProvider } from '../../app/i18n/translations-provider';
import en from '../../i18n/web/en.json';
import { DocxPreview } from './docx-preview';
import { cleanDocxStyleSheet, objectAddressesOf, sanitizeDocxMarkup } from './docx-sanitize';
import { SAVED_ADDRESS_KEPT_MS, saveBytes } from '../../app/files/save';
import { isTextPreviewKind } from './download';
import { HTML_SOURCE_LIMIT, HtmlPreview } from './html-preview';
import { buildDocx } from './testing/docx';

const T = en.DocFilePreview;

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const show = (node: React.ReactNode) => render(<TranslationsProvider>{node}</TranslationsProvider>);

/** The shadow root holding the rendered pages. */
function pages(container: HTMLElement): ShadowRoot {
  const root = container.querySelector('[data-slot="docx-pages"]')?.shadowRoot;
  if (!root) throw new Error('no pages root');
  return root;
}
const inPages = (container: HTMLElement) => within(pages(container) as unknown as HTMLElement);

describe('DocxPreview', () => {
  it('shows the text and keeps only web, mail and in-document links', async () => {
    const bytes = await buildDocx({
      paragraphs: ['Quarterly report body'],
      links: [
        { text: 'evil link', target: 'javascript:alert(document.domain)' },
        { text: 'data link', target: 'data:text/html,<script>alert(1)</script>' },
        { text: 'web link', target: 'https://example.com/page' },
        { text: 'mail link', target: 'mailto:team@example.com' },
        { text: 'inner link', anchor: 'section-2' },
      ],
    });
    const { container } = show(<DocxPreview bytes={bytes} />);
    await waitFor(() => inPages(container).getByText('Quarterly report body'));
    await waitFor(() => expect(screen.queryByText(T.loading)).toBeNull());
    const links = new Map([...pages(container).querySelectorAll('a')].map((a) => [a.textContent, a]));
    for (const name of ['evil link', 'data link']) expect(links.get(name)?.hasAttribute('href')).toBe(false);
    expect(pages(container).innerHTML).not.toMatch(/javascript:|data:text\/html/);
    expect(links.get('web link')?.getAttribute('href')).toBe('https://example.com/page');
    expect(links.get('web link')?.getAttribute('target')).toBe('_blank');
    expect(links.get('web link')?.getAttribute('rel')).toBe('noopener noreferrer');
    expect(links.get('mail link')?.getAttribute('href')).toBe('mailto:team@example.com');
    expect(links.get('inner link')?.getAttribute('href')).toBe('#section-2');
    expect(links.get('inner link')?.hasAttribute('target')).toBe(false);
  });

  it('a broken file shows the failure; a newer file replaces the older render', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const view = show(<DocxPreview bytes={new TextEncoder().encode('not a zip at all')} />);
    await screen.findByText(T.renderFailed);
    expect(error.mock.calls.flat().join(' ')).toContain('[features/doc-file-preview] docx render failed:');
    const first = await buildDocx({ paragraphs: ['first file'] });
    const second = await buildDocx({ paragraphs: ['second file'] });
    view.rerender(<TranslationsProvider><DocxPreview bytes={first} /></TranslationsProvider>);
    view.rerender(<TranslationsProvider><DocxPreview bytes={second} /></TranslationsProvider>);
    await waitFor(() => inPages(view.container).getByText('second file'));
    expect(inPages(view.container).queryByText('first file')).toBeNull();
    expect(screen.queryByText(T.renderFailed)).toBeNull();
    view.unmount();
  });
});

describe('Word pictures', () => {
  const PNG = 'data:image/png;base64,iVBORw0KGgo=';
  const OBJECT = 'blob:http://localhost:3000/6f1c2b7e-0d1a-4c2e-9f3b-5a6d7e8f9a0b';
  const picturesOf = (root: ParentNode) =>
    [...root.querySelectorAll('img, image')].map((picture) => picture.getAttribute(picture.nodeName === 'IMG' ? 'src' : 'href'));
  it.each([
    ['keeps the object address and the inline bytes of each picture, each on its own', `<img src="${OBJECT}"><p>x</p><img src="${PNG}">`, [OBJECT, PNG]],
    ["keeps a drawing's picture", `<svg><image href="${OBJECT}"></image></svg>`, [OBJECT]],
    ['drops a script address as before', '<img src="javascript:alert(1)">', [null]],
    ["lets no picture take another one's address by a mark of its own", `<img data-vexlor-picture="0"><img src="${PNG}">`, [null, PNG]],
    ['leaves an address of another shape to the cleaner', '<img src="data:image/svg+xml,&lt;svg onload=alert(1)&gt;">', ['data:image/svg+xml,<svg onload=alert(1)>']],
    ['leaves an object address with more after it to the cleaner', `<img src="${OBJECT} x">`, [null]],
  ])('%s', (_name, markup, sources) => {
    const rendered = document.createElement('div');
    rendered.innerHTML = markup;
    const clean = sanitizeDocxMarkup(rendered);
    expect(picturesOf(clean)).toEqual(sources);
    expect(clean.querySelector('[data-vexlor-picture]')).toBeNull();
  });

  it('finds the object addresses the renderer made, in pictures and style sheets, once each', () => {
    const font = 'blob:http://localhost:3000/11111111-2222-4333-8444-555555555555';
    const rendered = document.createElement('div');
    rendered.innerHTML = `<style>@font-face { font-family: F; src: url(${font}) } .b { --bullet: url(${OBJECT}) }</style><img src="${OBJECT}"><img src="${PNG}"><svg><image href="${font}"></image></svg>`;
    expect(objectAddressesOf(rendered).sort()).toEqual([OBJECT, font].sort());
  });
});

describe('Word style sheets', () => {
  it('keeps a theme font that breaks out of its rule inside the pages, without remote addresses or page-wide rules', async () => {
    const font = 'x; } body::after, :host { content: "Session expired"; position: fixed; inset: 0; background: url(https://evil.example/track.png) } .docx { color: red';
    const bytes = await buildDocx({ paragraphs: ['Themed body'], themeFont: font });
    const { container } = show(<DocxPreview bytes={bytes} />);
    await waitFor(() => inPages(container).getByText('Themed body'));
    const sheets = [...pages(container).querySelectorAll('style')].map((style) => style.textContent ?? '').join('\n');
    expect(sheets).toContain('.docx');
    expect(sheets).not.toMatch(/evil\.example|body::after|:host|position:\s*fixed/);
    expect(document.head.querySelectorAll('style').length + document.body.querySelectorAll('style').length).toBe(0);
  });

  it.each([
    ['a page-wide rule', 'body { display: none } p { color: blue }', /body|display/],
    ['the host of the pages', ':host { position: absolute } p { color: blue }', /host|absolute/],
    ['a remote background', 'p { color: blue; background-image: url("https://evil.example/p.png") }', /evil|url\(/],
    ['a remote background beside a picture of its own', 'p { color: blue; background-image: url("https://evil.example/p.png"), url("blob:http://localhost:3000/b") }', /evil|url\(/],
    ['a remote font', '@font-face { font-family: X; src: url(https://evil.example/f.woff) } p { color: blue }', /evil/],
    ['an import', '@import url(https://evil.example/x.css); p { color: blue }', /evil|import/],
    ['a window-pinned box', 'p { position: fixed; color: blue }', /fixed|position/],
    ['a remote address in a media rule', '@media screen { p { color: blue; background: url(//evil.example/a) } }', /evil|url\(/],
  ])('a style sheet with %s is rebuilt without it', (_name, css, gone) => {
    const kept = cleanDocxStyleSheet(css);
    expect(kept).toMatch(/p \{ color: blue;/);
    expect(kept).not.toMatch(gone);
  });
});

describe('HtmlPreview', () => {
  it('frames the page with every sandbox restriction, and switches to the source', () => {
    const html = '<html><body><h1>Hello</h1><script>parent.document.title = "owned"</script></body></html>';
    show(<HtmlPreview bytes={new TextEncoder().encode(html)} fileName="page.html" />);
    const frame = screen.getByTitle('page.html') as HTMLIFrameElement;
    expect(frame.getAttribute('sandbox')).toBe('');
    expect(frame.getAttribute('srcdoc')).toBe(html);
    const group = screen.getByRole('group', { name: T.htmlModeGroup });
    expect(group).toBeTruthy();
    expect(screen.getByRole('button', { name: T.htmlRendered }).getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(screen.getByRole('button', { name: T.htmlSource }));
    expect(screen.getByRole('button', { name: T.htmlSource }).getAttribute('aria-pressed')).toBe('true');
    expect(document.querySelector('[data-slot="html-source"]')?.textContent).toBe(html);
    expect(screen.queryByText(T.truncated)).toBeNull();
  });

  it('cuts the source at 200,000 characters with the note', () => {
    const html = `<p>${'é'.repeat(300_000)}</p>`;
    show(<HtmlPreview bytes={new TextEncoder().encode(html)} fileName="big.html" />);
    fireEvent.click(screen.getByRole('button', { name: T.htmlSource }));
    expect(document.querySelector('[data-slot="html-source"]')?.textContent).toHaveLength(HTML_SOURCE_LIMIT);
    expect(document.querySelector('[data-slot="html-source"]')?.textContent).toBe(html.slice(0, HTML_SOURCE_LIMIT));
    screen.getByText(T.truncated);
  });
});

describe('preview helpers', () => {
  it.each([
    ['docs/notes.txt', true],
    ['docs/data/table.CSV', true],
    ['docs/data/table.tsv', true],
    ['docs/code/main.py', true],
    ['docs/page.html', false],
    ['docs/image.png', false],
    ['docs/readme.md', false],
    ['docs/noext', false],
  ])('isTextPreviewKind(%s) is %s', (path, expected) => {
    expect(isTextPreviewKind(path)).toBe(expected);
  });

  it.each([
    ['report.csv', 'text/csv'],
    ['Q3-report.pdf', 'application/pdf'],
    ['page.html', 'application/octet-stream'],
    ['drawing.svg', 'application/octet-stream'],
    ['run.sh', 'application/octet-stream'],
    ['notes.txt', 'text/plain'],
  ])('saving %s clicks a link named after the file, holding the bytes as %s, and releases its address a minute later', async (name, type) => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const made: Blob[] = [];
    const revoked: string[] = [];
    vi.spyOn(URL, 'createObjectURL').mockImplementation((blob) => {
      made.push(blob as Blob);
      return 'blob:download-1';
    });
    vi.spyOn(URL, 'revokeObjectURL').mockImplementation((url) => void revoked.push(url));
    const clicked: HTMLAnchorElement[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      clicked.push(this);
    });
    saveBytes(name, new Blob(['a,b\n1,2\n'], { type: 'text/html' }));
    expect(clicked).toHaveLength(1);
    expect(clicked[0].download).toBe(name);
    expect(clicked[0].href).toBe('blob:download-1');
    expect(clicked[0].isConnected).toBe(false);
    expect(made[0].type).toBe(type);
    expect(await made[0].text()).toBe('a,b\n1,2\n');
    // A download may start well after the click on a busy machine: the address stays valid.
    vi.advanceTimersByTime(SAVED_ADDRESS_KEPT_MS - 1);
    expect(revoked).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(revoked).toEqual(['blob:download-1']);
    vi.useRealTimers();
  });
});
