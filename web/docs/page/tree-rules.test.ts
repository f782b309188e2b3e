// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { allFolderRels, carriesFiles, folderHasFiles } from './tree-rules';

describe('folderHasFiles', () => {
  const paths = ['docs/guide/intro.md', 'docs/empty/.gitkeep', 'docs/deep/a/.gitkeep', 'docs/deep/a/b/pic.png', 'docs/guidebook.md'];
  it.each([
    ['guide', true],
    ['GUIDE', true],
    ['empty', false],
    // A file several levels down still counts.
    ['deep', true],
    ['deep/a', true],
    // A sibling whose name starts with the folder's is not inside it.
    ['guideb', false],
    ['missing', false],
  ])('%s: %s', (folder, expected) => {
    expect(folderHasFiles(folder, paths)).toBe(expected);
  });
});

describe('allFolderRels', () => {
  it('takes every ancestor of the files and the marker folders, once each, sorted', () => {
    expect(allFolderRels(['docs/a/b/c.md', 'docs/a/d.md', 'docs/top.md', 'docs/z/y.png'], ['m/n', 'a'])).toEqual(['a', 'a/b', 'm/n', 'z']);
  });
});

describe('carriesFiles', () => {
  it.each([
    [['Files'], true],
    [['text/plain', 'Files'], true],
    [['text/plain'], false],
    [[], false],
    [null, false],
  ])('%j: %s', (types, expected) => {
    expect(carriesFiles(types)).toBe(expected);
  });
});
