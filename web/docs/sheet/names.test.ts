// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { columnName, conflictCopyPath } from './names';

describe('columnName', () => {
  it.each([
    [0, 'A'],
    [1, 'B'],
    [25, 'Z'],
    [26, 'AA'],
    [27, 'AB'],
    [51, 'AZ'],
    [52, 'BA'],
    [701, 'ZZ'],
    [702, 'AAA'],
  ])('%i → %s', (index, name) => {
    expect(columnName(index)).toBe(name);
  });
});

describe('conflictCopyPath', () => {
  it.each<[string, string, string[], string]>([
    ['free name', 'docs/a.csv', [], 'docs/a-conflict-copy.csv'],
    ['first copy exists', 'docs/a.csv', ['docs/a-conflict-copy.csv'], 'docs/a-conflict-copy-2.csv'],
    ['taken compared without case', 'docs/a.csv', ['DOCS/A-Conflict-Copy.CSV', 'docs/a-conflict-copy-2.csv'], 'docs/a-conflict-copy-3.csv'],
    ['dotfile has no extension', 'docs/.env', [], 'docs/.env-conflict-copy'],
    ['last dot only', 'docs/v1.2/t.tar.tsv', [], 'docs/v1.2/t.tar-conflict-copy.tsv'],
    ['no folder', 'a.tsv', ['a-conflict-copy.tsv'], 'a-conflict-copy-2.tsv'],
    ['no extension', 'docs/notes', [], 'docs/notes-conflict-copy'],
  ])('%s', (_name, path, existing, expected) => {
    expect(conflictCopyPath(path, existing)).toBe(expected);
  });
});
