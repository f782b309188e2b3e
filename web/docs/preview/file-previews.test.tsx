import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { TranslationsProvider } from '../../app/i18n/translations-provider';
import en from '../../i18n/web/en.json';
import { WORD_RENDER_LIMITS } from './docx-limits';
import { CsvFilePreview, FilePreviewBody, TextFilePreview } from './file-previews';
import { buildDocx } from './testing/docx';

const T = en.DocFilePreview;
const wrapper = ({ children }: { children: ReactNode }) => <TranslationsProvider>{children}</TranslationsProvider>;
const bytesOf = (text: string) => new TextEncoder().encode(text);

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('TextFilePreview', () => {
  it('shows the first 200,000 characters of a longer log and the note', () => {
    const text = 'é'.repeat(100_000) + 'x'.repeat(150_000);
    render(<TextFilePreview bytes={bytesOf(text)} />, { wrapper });
    expect(screen.getByTestId('text-preview').textContent).toBe(text.slice(0, 200_000));
    screen.getByText(T.truncated);
  });

  it('shows a short file whole without the note', () => {
    render(<TextFilePreview bytes={bytesOf('line 1\nline 2')} />, { wrapper });
    expect(screen.getByTestId('text-preview').textContent).toBe('line 1\nline 2');
    expect(screen.queryByText(T.truncated)).toBeNull();
  });
});

describe('CsvFilePreview', () => {
  it('shows the header and 499 rows of a 1,000-line file and the note', async () => {
    const text = ['name,value', ...Array.from({ length: 999 }, (_, i) => `n${i},${i}`)].join('\n');
    render(<CsvFilePreview bytes={bytesOf(text)} path="docs/a.csv" />, { wrapper });
    const headers = screen.getAllByRole('columnheader').map((th) => th.textContent);
    expect(headers).toEqual(['name', 'value']);
    screen.getByText(T.truncated);
    const bodyRows = () => [...document.querySelectorAll('[role="row"]')].slice(1);
    await waitFor(() => expect(bodyRows()).toHaveLength(499));
    expect(bodyRows()[498].textContent).toBe('n498498');
  });

  it('shows the first 100 columns of one very wide line, with the note', () => {
    const text = Array.from({ length: 20_000 }, (_, c) => `c${c}`).join(',');
    render(<CsvFilePreview bytes={bytesOf(text)} path="docs/wide.csv" />, { wrapper });
    const headers = screen.getAllByRole('columnheader');
    expect(headers).toHaveLength(100);
    expect(headers[99].textContent).toBe('c99');
    screen.getByText(T.truncated);
  });

  it('keeps rows at their own length and reads tabs for .tsv', () => {
    render(<CsvFilePreview bytes={bytesOf('a\tb,c\n1\n2\t3\t4')} path="docs/t.TSV" />, { wrapper });
    expect(screen.getAllByRole('columnheader').map((th) => th.textContent)).toEqual(['a', 'b,c']);
    const rows = [...document.querySelectorAll('[role="row"]')].slice(1).map((row) => row.querySelectorAll('[role="cell"]').length);
    expect(rows).toEqual([1, 3]);
    expect(screen.queryByText(T.truncated)).toBeNull();
  });

  it('says so for an empty file', () => {
    render(<CsvFilePreview bytes={bytesOf('')} path="docs/a.csv" />, { wrapper });
    screen.getByText(T.noData);
  });
});

describe('FilePreviewBody', () => {
  it.each([
    ['docs/old.doc', T.legacyOffice],
    ['docs/old.ppt', T.legacyOffice],
    ['docs/pack.zip', T.unsupported],
    ['docs/blob.bin', T.unsupported],
  ])('%s shows a panel whose Download works', (path, message) => {
    const onDownload = vi.fn();
    render(<FilePreviewBody path={path} url="blob:x" bytes={null} onDownload={onDownload} />, { wrapper });
    screen.getByText(message);
    fireEvent.click(screen.getByRole('button', { name: T.download }));
    expect(onDownload).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['docs/photo.png', 'img'],
    ['docs/song.mp3', 'audio'],
    ['docs/clip.mp4', 'video'],
  ])('%s plays from the URL in a %s', (path, tag) => {
    const { container } = render(<FilePreviewBody path={path} url="https://files.test/x" onDownload={() => {}} />, { wrapper });
    const el = container.querySelector(tag);
    expect(el?.getAttribute('src')).toBe('https://files.test/x');
  });

  it('frames a PDF from its bytes typed by its path, whatever the bytes hold', async () => {
    const made: Blob[] = [];
    vi.spyOn(URL, 'createObjectURL').mockImplementation((blob) => {
      made.push(blob as Blob);
      return 'blob:pdf-1';
    });
    vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {});
    const page = new TextEncoder().encode('<html><script>top.location = "https://evil.example"</script></html>');
    const { container } = render(<FilePreviewBody path="docs/invoice.pdf" url="https://files.test/x" bytes={page} onDownload={() => {}} />, { wrapper });
    await waitFor(() => expect(container.querySelector('iframe')?.getAttribute('src')).toBe('blob:pdf-1'));
    expect(container.querySelector('iframe')?.getAttribute('title')).toBe('invoice.pdf');
    expect(made.map((blob) => blob.type)).toEqual(['application/pdf']);
  });

  it('says a Word file past what the renderer lays out quickly is too large to preview, with a working Download', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const bytes = await buildDocx({ paragraphs: ['x'.repeat(WORD_RENDER_LIMITS.xmlBytes)] });
    const onDownload = vi.fn();
    render(<FilePreviewBody path="docs/long.docx" bytes={bytes} onDownload={onDownload} />, { wrapper });
    screen.getByText(T.tooLargeToPreview);
    expect(document.querySelector('[data-slot="docx-preview"]')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: T.download }));
    expect(onDownload).toHaveBeenCalledTimes(1);
  });

  it('shows nothing when the kind needs a URL and none is there', () => {
    const { container } = render(<FilePreviewBody path="docs/photo.png" url={null} onDownload={() => {}} />, { wrapper });
    expect(container.innerHTML).toBe('');
  });

  it('names the image after the file', () => {
    render(<FilePreviewBody path="docs/img/cat.png" url="https://files.test/c" onDownload={() => {}} />, { wrapper });
    screen.getByAltText('cat.png');
  });
});
