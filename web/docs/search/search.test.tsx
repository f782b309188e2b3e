import { fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { TranslationsProvider } from '../../app/i18n/translations-provider';
import { highlightParts, searchDocs, type SearchDoc } from './search';
import { DocSearchInput, DocSearchResults } from './search-ui';

const doc = (title: string, relPath: string, body = ''): SearchDoc => ({ title, relPath, body });

describe('searchDocs', () => {
  it('ranks by title start, title, path, body; ties by position', () => {
    const docs = [
      doc('Body only', 'z.md', 'mentions Plan here'),
      doc('Path', 'plans/x.md'),
      doc('My plan', 'a.md'),
      doc('Planning', 'b.md', 'plan in body too'),
      doc('Other', 'c.md', 'nothing'),
      doc('plan B', 'd.md'),
    ];
    expect(searchDocs(docs, '  PLAN ', 20).map((h) => [h.title, h.score])).toEqual([
      ['Planning', 0],
      ['plan B', 0],
      ['My plan', 1],
      ['Path', 2],
      ['Body only', 3],
    ]);
  });

  it.each([
    ['blank query', '   ', 0],
    ['21 matches', 'x', 20],
  ])('%s', (_name, query, count) => {
    const docs = Array.from({ length: 21 }, (_, i) => doc(`x${i}`, `x${i}.md`));
    expect(searchDocs(docs, query, 20)).toHaveLength(count);
  });

  it('snippets a match near the start without a leading cut', () => {
    const body = `${'a'.repeat(10)}needle${'b'.repeat(484)}`;
    const [hit] = searchDocs([doc('T', 't.md', body)], 'needle', 20);
    expect(hit.snippet).toBe(`${'a'.repeat(10)}needle${'b'.repeat(124)} …`);
  });

  it('snippets a middle match with both cuts and collapsed whitespace', () => {
    const body = `${'a'.repeat(100)}  x\n\n Needle y${'b'.repeat(300)}`;
    const [hit] = searchDocs([doc('Needle', 't.md', body)], 'needle', 20);
    expect(hit.score).toBe(0);
    expect(hit.snippet!.startsWith(`… ${'a'.repeat(24)} x Needle y`)).toBe(true);
    expect(hit.snippet!.endsWith('b …')).toBe(true);
    expect(searchDocs([doc('Needle', 't.md', 'no match')], 'needle')[0].snippet).toBeNull();
  });
});

describe('highlightParts', () => {
  it.each([
    ['aXa xa', 'xA', [['a', false], ['Xa', true], [' ', false], ['xa', true]]],
    ['aaa', 'aa', [['aa', true], ['a', false]]],
    ['abc', '', [['abc', false]]],
  ])('%s / %s', (text, query, parts) => {
    expect(highlightParts(text, query).map((p) => [p.text, p.match])).toEqual(parts);
  });
});

describe('search components', () => {
  function Box() {
    const [value, setValue] = useState('abc');
    return <DocSearchInput value={value} onChange={setValue} />;
  }
  it('clears the box and lists hits with marks', () => {
    const onOpen = vi.fn();
    render(
      <TranslationsProvider>
        <Box />
        <DocSearchResults hits={[{ title: 'Plan', relPath: 'a/plan.md', score: 0, snippet: 'a plan' }]} query="plan" onOpen={onOpen} />
        <DocSearchResults hits={[]} query="x" onOpen={onOpen} />
      </TranslationsProvider>,
    );
    const box = screen.getByRole('searchbox', { name: 'Search all docs…' });
    fireEvent.click(screen.getByRole('button', { name: 'Clear search' }));
    expect((box as HTMLInputElement).value).toBe('');
    expect(screen.queryByRole('button', { name: 'Clear search' })).toBeNull();
    expect(screen.getByText('No matching documents')).toBeTruthy();
    expect([...document.querySelectorAll('mark')].map((m) => m.textContent)).toEqual(['Plan', 'plan']);
    fireEvent.click(screen.getByText('a/plan.md'));
    expect(onOpen).toHaveBeenCalledWith('a/plan.md');
  });
});
