// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { mediaTypeFor } from './issue-hooks';

describe('mediaTypeFor', () => {
  it.each([
    ['board.png', 'text/html', 'image/png'],
    ['clip.mp4', 'text/html', 'video/mp4'],
    ['image', 'image/jpeg', 'image/jpeg'],
    ['image', 'text/html; charset=utf-8', 'application/octet-stream'],
    ['image', 'image/svg+xml', 'application/octet-stream'],
    ['diagram.svg', 'text/html', 'image/svg+xml'],
    ['Q3-report.pdf', 'text/html', 'application/octet-stream'],
    ['https://github.com/user-attachments/assets/1', 'VIDEO/WEBM', 'video/webm'],
  ])('%s served as %s is shown as %s', (name, served, type) => {
    expect(mediaTypeFor(name, served)).toBe(type);
  });
});
