import { cleanup, configure, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { TranslationsProvider } from '../../app/i18n/translations-provider';
import en from '../../i18n/web/en.json';
import { DocxPreview } from './docx-preview';
import { downloadBytes, isTextPreviewKind } from './download';
import { HTML_SOURCE_LIMIT, HtmlPreview } from './html-preview';
import { buildDocx } from './testing/docx';

configure({ asyncUtilTimeout: 10_000 });
const T = en.DocFilePreview;

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const show = (node: React.ReactNode) => render(<TranslationsProvider>{node}</TranslationsProvider>);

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
    await screen.findByText('Quarterly report body');
    await waitFor(() => expect(screen.queryByText(T.loading)).toBeNull());
    const links = new Map([...container.querySelectorAll('a')].map((a) => [a.textContent, a]));
    for (const name of ['evil link', 'data link']) expect(links.get(name)?.hasAttribute('href')).toBe(false);
    expect(container.innerHTML).not.toMatch(/javascript:|data:text\/html/);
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
    await screen.findByText('second file');
    expect(screen.queryByText('first file')).toBeNull();
    expect(screen.queryByText(T.renderFailed)).toBeNull();
    view.unmount();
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

  it('downloadBytes clicks a link named after the file, holding the bytes, and releases its address', async () => {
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
    downloadBytes('report.csv', 'text/csv', new TextEncoder().encode('a,b\n1,2\n'));
    expect(clicked).toHaveLength(1);
    expect(clicked[0].download).toBe('report.csv');
    expect(clicked[0].href).toBe('blob:download-1');
    expect(clicked[0].isConnected).toBe(false);
    expect(made[0].type).toBe('text/csv');
    expect(await made[0].text()).toBe('a,b\n1,2\n');
    await waitFor(() => expect(revoked).toEqual(['blob:download-1']));
  });
});
