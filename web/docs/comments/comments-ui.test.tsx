import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { authStore } from '../../app/auth/auth-store';
import { TranslationsProvider } from '../../app/i18n/translations-provider';
import { workKeys } from '../../app/work/keys';
import { DocCommentList } from './comment-list';
import { DocCommentsLayer } from './comments-layer';
import type { DocComment } from './data';
import { indexText, rangeForOffsets } from './text-ranges';

const REPO = 'repo-1';
const PATH = 'docs/plan.md';
const ME = '00000000-0000-4000-8000-000000000001';
const TEXT = 'Alpha beta. The plan is bold. Gamma plan.';

const comment = (id: string, extra: Partial<DocComment> = {}): DocComment => ({
  id,
  path: PATH,
  body: `body of ${id}`,
  authorId: ME,
  authorName: 'Dana',
  parentId: null,
  resolved: false,
  anchor: null,
  createdIso: '2026-03-04T05:06:07.000Z',
  ...extra,
});
const anchorOf = (quote: string, start = TEXT.indexOf(quote)) => ({ quote, prefix: '', suffix: '', start, end: start + quote.length });

beforeEach(() => {
  authStore.setState({ user: { id: ME, email: 'me@test' } as never, isAuthenticated: true });
});
afterEach(() => {
  cleanup();
  authStore.setState({ user: null, isAuthenticated: false });
});

function Page() {
  const [article, setArticle] = useState<HTMLElement | null>(null);
  const [active, setActive] = useState<string | null>(null);
  return (
    <div>
      <p data-testid="outside">Outside text</p>
      <div style={{ position: 'relative' }}>
        <article ref={setArticle}>
          <p>
            Alpha beta. The <strong>plan</strong> is bold.
          </p>
          <p> Gamma plan.</p>
        </article>
        <DocCommentsLayer article={article} projectId="p" repositoryId={REPO} path={PATH} revision={1} activeId={active} onActivate={setActive} />
      </div>
      <DocCommentList projectId="p" repositoryId={REPO} path={PATH} activeId={active} onActivate={setActive} />
    </div>
  );
}

function renderPage(comments: DocComment[]) {
  const client = new QueryClient({ defaultOptions: { queries: { staleTime: Infinity, retry: false } } });
  client.setQueryData(workKeys.docComments(REPO, PATH), comments);
  return render(
    <QueryClientProvider client={client}>
      <TranslationsProvider>
        <Page />
      </TranslationsProvider>
    </QueryClientProvider>,
  );
}

describe('text ranges', () => {
  it('maps offsets across text nodes', () => {
    const root = document.createElement('div');
    root.innerHTML = '<p>ab<b>cd</b></p><p>ef</p>';
    const index = indexText(root);
    expect(index.text).toBe(root.textContent);
    expect(rangeForOffsets(index, 1, 5)!.toString()).toBe('bcde');
    expect(rangeForOffsets(index, 2, 4)!.toString()).toBe('cd');
    expect(rangeForOffsets(index, 4, 9)).toBeNull();
  });
});

describe('comment layer and list', () => {
  it('marks located open top-level comments, counting replies plus one', () => {
    const comments = [
      comment('c1', { anchor: anchorOf('plan') }),
      comment('r1', { parentId: 'c1' }),
      comment('r2', { parentId: 'c1', authorId: 'someone', authorName: 'Lee' }),
      comment('c2', { anchor: anchorOf('Gamma') }),
      comment('gone', { anchor: anchorOf('edited away', 3) }),
      comment('done', { anchor: anchorOf('bold'), resolved: true }),
      comment('whole'),
    ];
    renderPage(comments);
    const markers = screen.getAllByRole('button', { name: 'Open thread' });
    expect(markers.map((m) => m.textContent)).toEqual(['3', '']);
    // Every thread stays listed, the unfound one with its quote; the resolved one dimmed and badged.
    const threads = document.querySelectorAll('[data-slot="doc-comment-thread"]');
    expect(threads).toHaveLength(5);
    expect(screen.getByTitle('edited away')).toBeTruthy();
    const resolved = [...threads].find((t) => t.textContent!.includes('body of done'))!;
    expect(resolved.className).toContain('opacity-60');
    expect(within(resolved as HTMLElement).getByText('Resolved')).toBeTruthy();
    expect(within(resolved as HTMLElement).getByRole('button', { name: 'Reopen' })).toBeTruthy();
    // Only the author may delete a reply.
    const first = threads[0] as HTMLElement;
    expect(within(first).getAllByRole('button', { name: 'Delete' })).toHaveLength(2);
    expect(within(first).getAllByText('2026-03-04 05:06')).toHaveLength(3);

    fireEvent.click(markers[0]);
    expect(first.dataset.active).toBe('true');
    fireEvent.click(markers[0]);
    expect(first.dataset.active).toBeUndefined();
  });

  it('shows the empty text without top-level comments', () => {
    renderPage([]);
    expect(screen.getByText('No comments yet')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Open thread' })).toBeNull();
  });

  it('opens the composer for a selection inside the article only', () => {
    renderPage([]);
    const article = document.querySelector('article')!;
    const select = (start: Node, startOffset: number, end: Node, endOffset: number) => {
      const range = document.createRange();
      range.setStart(start, startOffset);
      range.setEnd(end, endOffset);
      const selection = document.getSelection()!;
      selection.removeAllRanges();
      selection.addRange(range);
      act(() => {
        document.dispatchEvent(new MouseEvent('mouseup', { bubbles: true }));
      });
    };
    const outside = screen.getByTestId('outside').firstChild!;
    select(outside, 2, article.querySelector('strong')!.firstChild!, 2);
    expect(document.querySelector('[data-slot="doc-comment-composer"]')).toBeNull();

    select(article.querySelector('strong')!.firstChild!, 0, article.querySelectorAll('p')[1].firstChild!, 3);
    const composer = document.querySelector('[data-slot="doc-comment-composer"]') as HTMLElement;
    expect(within(composer).getByText('plan is bold. Ga')).toBeTruthy();
    const submit = within(composer).getByRole('button', { name: 'Comment' }) as HTMLButtonElement;
    expect(submit.disabled).toBe(true);
    fireEvent.change(within(composer).getByRole('textbox'), { target: { value: ' note ' } });
    expect(submit.disabled).toBe(false);
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(document.querySelector('[data-slot="doc-comment-composer"]')).toBeNull();
  });
});
