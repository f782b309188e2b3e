// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { formatFileSize, githubFileUrl, needsPreviewBytes } from './file-preview-pure';

describe('needsPreviewBytes', () => {
  it.each([
    ['docs/log.txt', true],
    ['docs/a.csv', true],
    ['docs/a.TSV', true],
    ['docs/page.html', true],
    ['docs/book.xlsx', true],
    ['docs/book.xls', true],
    ['docs/letter.docx', true],
    ['docs/letter.DOCX', true],
    ['docs/letter.doc', false],
    ['docs/deck.pptx', true],
    ['docs/deck.ppt', false],
    ['docs/photo.png', false],
    ['docs/paper.pdf', true],
    ['docs/song.mp3', false],
    ['docs/clip.mp4', false],
    ['docs/a.zip', false],
    ['docs/unknown.bin', false],
  ])('%s → %s', (path, expected) => {
    expect(needsPreviewBytes(path)).toBe(expected);
  });
});

describe('formatFileSize', () => {
  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1_048_575, '1024.0 KB'],
    [1_048_576, '1.0 MB'],
    [5 * 1_048_576 + 104_858, '5.1 MB'],
  ])('%i → %s', (bytes, expected) => {
    expect(formatFileSize(bytes)).toBe(expected);
  });
});

describe('githubFileUrl', () => {
  it('encodes each segment but keeps the slashes', () => {
    expect(githubFileUrl('acme', 'docs repo', 'docs/a b/#1?.csv')).toBe(
      'https://github.com/acme/docs%20repo/blob/HEAD/docs/a%20b/%231%3F.csv',
    );
  });
});
