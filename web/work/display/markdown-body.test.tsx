import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { TranslationsProvider } from '../../app/i18n/translations-provider';
import { createHistoryStore } from '../../app/router/history-store';
import { HistoryNavAdapter } from '../../app/router/nav-adapter';
import type { PullRequest } from '../../app/work/development';
import { DEFAULT_STATUSES, optimisticIssue, type Issue } from '../../app/work/issues';
import { RelativeTime, StatusIcon } from './elements';
import { IssueMarkdownBody, isVideoAddress, liveUrl, markWikiLinks } from './issue-markdown-body';
import { buildPrLinkIndex } from './signals';

afterEach(cleanup);

function wrap(node: ReactNode, store = createHistoryStore()) {
  return (
    <TranslationsProvider>
      <HistoryNavAdapter store={store}>{node}</HistoryNavAdapter>
    </TranslationsProvider>
  );
}

function mount(node: ReactNode) {
  return render(wrap(node));
}

const issue12: Issue = {
  ...optimisticIssue({ projectId: 'p', repositoryId: 'r', repo: 'demo-app', title: 'Board columns', statusKey: 'in-progress', priorityKey: 'high' }),
  id: 'gh:12',
  issueId: 'row-12',
  number: 12,
};
const pr30: PullRequest = {
  id: 'pr-30',
  number: 30,
  title: 'Fix the board',
  state: 'merged',
  body: '',
  branch: null,
  files: 1,
  additions: 1,
  deletions: 0,
  authorLogin: null,
  mergedAt: null,
  reviewDecision: 'none',
  ciStatus: 'none',
  previewLinks: [],
  createdAt: '',
  repo: 'demo-app',
  projectId: null,
};
const index = buildPrLinkIndex([issue12], [pr30], ['demo-app'], 'vexlor');

describe('IssueMarkdownBody', () => {
  it('turns references into chips and leaves raw HTML and unsafe links out', () => {
    const { container } = mount(
      <IssueMarkdownBody
        linkIndex={index}
        statuses={DEFAULT_STATUSES}
        body={[
          'See #12 and #30, not a#12. <b>bold</b> @alice',
          '',
          '[run](javascript:alert(1)) [file](file:///etc/passwd) [site](https://example.test/a) [mail](mailto:a@example.test)',
          '',
          'https://github.com/vexlor/demo-app/pull/30 and https://github.com/other/demo-app/pull/30',
          '',
          '- [x] done item',
        ].join('\n')}
        mentions={[{ accountName: 'alice', displayName: 'Alice Liddell' } as never]}
      />,
    );
    const chip = container.querySelector('[data-slot="issue-chip"]') as HTMLAnchorElement;
    expect(chip.getAttribute('href')).toBe('/issues/row-12');
    expect(chip.textContent).toContain('#12');
    expect(chip.querySelector('[data-slot="status-icon"]')?.getAttribute('aria-label')).toBe('In Progress');
    const prChips = container.querySelectorAll('[data-slot="pr-chip"]');
    // "#30" and the organisation's address become chips; the other organisation's address stays a link.
    expect(prChips.length).toBe(2);
    expect(prChips[0].getAttribute('href')).toBe('https://github.com/vexlor/demo-app/pull/30');
    expect(prChips[0].textContent).toContain('Merged');
    expect(container.textContent).toContain('not a#12.');
    expect(container.querySelector('b')).toBeNull();
    const hrefs = [...container.querySelectorAll('a:not([data-slot])')].map((a) => a.getAttribute('href'));
    expect(hrefs).toEqual(['https://example.test/a', 'mailto:a@example.test', 'https://github.com/other/demo-app/pull/30']);
    expect(container.textContent).toContain('run file site mail');
    expect(container.querySelector('[data-slot="mention"]')?.textContent).toBe('@Alice Liddell');
    const box = container.querySelector('input[type="checkbox"]') as HTMLInputElement;
    expect(box.checked).toBe(true);
    expect(box.disabled).toBe(true);
  });

  it('renders wiki links as buttons only with a handler and decodes their names', () => {
    const onWikiLink = vi.fn();
    mount(<IssueMarkdownBody body={'Read [[Design notes/Board v2]] and `[[code]]`'} onWikiLink={onWikiLink} />);
    fireEvent.click(screen.getByRole('button', { name: 'Design notes/Board v2' }));
    expect(onWikiLink).toHaveBeenCalledWith('Design notes/Board v2');
    expect(screen.getByText('[[code]]').tagName).toBe('CODE');
  });

  it("shows another host's video and image only on request, each as what its address names", () => {
    const { container } = mount(<IssueMarkdownBody body={'![clip](https://cdn.example.test/demo.MP4?x=1) ![shot](https://cdn.example.test/a.png)'} />);
    expect(container.querySelector('video, img')).toBeNull();
    const asks = [...container.querySelectorAll('[data-slot="remote-media"]')];
    expect(asks.map((ask) => ask.textContent)).toEqual(['Load video from cdn.example.test', 'Load image from cdn.example.test— shot']);
    for (const ask of asks) fireEvent.click(ask);
    expect(container.querySelector('video')?.getAttribute('src')).toBe('https://cdn.example.test/demo.MP4?x=1');
    expect(container.querySelector('img')?.getAttribute('src')).toBe('https://cdn.example.test/a.png');
  });

  it('keeps an image the reader loaded when the body is shown again, and asks again for another address', () => {
    const body = '![board](https://img.example.test/board.png)';
    const first = mount(<IssueMarkdownBody body={body} />);
    fireEvent.click(first.container.querySelector('[data-slot="remote-media"]')!);
    expect(first.container.querySelector('img')?.getAttribute('src')).toBe('https://img.example.test/board.png');
    first.unmount();
    // The same body rendered anew, as when the issue is read back after a save.
    const again = mount(<IssueMarkdownBody body={body} />);
    expect(again.container.querySelector('img')?.getAttribute('src')).toBe('https://img.example.test/board.png');
    again.rerender(wrap(<IssueMarkdownBody body={'![board](https://img.example.test/other.png)'} />));
    expect(again.container.querySelector('img')).toBeNull();
    expect(again.container.querySelector('[data-slot="remote-media"]')?.textContent).toBe('Load image from img.example.test— board');
  });

  it('keeps its links and attachment buttons in place when the lists around it are read afresh', () => {
    // A refetch hands the body equal members, statuses and references in new arrays; the nodes a
    // reader is about to click must stay the same nodes, or the click lands on a detached one.
    const body = 'See #12, [[Design notes]] and [Q3-report.pdf](https://github.com/user-attachments/files/1/Q3-report.pdf) @alice';
    const members = () => [{ accountName: 'alice', displayName: 'Alice Liddell' } as never];
    const element = () => (
      <IssueMarkdownBody body={body} linkIndex={buildPrLinkIndex([issue12], [pr30], ['demo-app'], 'vexlor')} statuses={[...DEFAULT_STATUSES]} mentions={members()} onWikiLink={() => {}} />
    );
    const store = createHistoryStore();
    const { container, rerender } = render(wrap(element(), store));
    const nodes = () => ['[data-slot="attachment-link"]', '[data-slot="wiki-link"]', '[data-slot="issue-chip"]', '[data-slot="mention"]'].map((slot) => container.querySelector(slot));
    const before = nodes();
    expect(before.every(Boolean)).toBe(true);
    rerender(wrap(element(), store));
    nodes().forEach((node, at) => expect(node).toBe(before[at]));
  });

  it.each([
    ['https://a.test/x.mov#t=1', undefined, true],
    ['https://a.test/x', 'recording.webm', true],
    ['https://a.test/x.mp4.png', undefined, false],
  ])('video address %s (alt %s): %s', (src, alt, expected) => {
    expect(isVideoAddress(src, alt)).toBe(expected);
  });

  it('keeps only live protocols and marks wiki links outside code', () => {
    expect(liveUrl('javascript:alert(1)')).toBe('');
    expect(liveUrl('data:text/html,x')).toBe('');
    expect(liveUrl('relative/path')).toBe('');
    expect(liveUrl('http://a.test/')).toBe('http://a.test/');
    expect(markWikiLinks('[[A b]] `[[c]]`\n```\n[[d]]\n```')).toBe('[A b](#wiki:A%20b) `[[c]]`\n```\n[[d]]\n```');
  });
});

describe('status icon and relative time', () => {
  const inProgress = DEFAULT_STATUSES.find((status) => status.key === 'in-progress')!;
  const done = DEFAULT_STATUSES.find((status) => status.key === 'done')!;
  const backlog = DEFAULT_STATUSES.find((status) => status.key === 'backlog')!;

  it.each([
    [inProgress, 15, '5px', false],
    [inProgress, 14, '5px', false],
    [done, 15, null, true],
    [backlog, 15, null, false],
  ])('%o at %i px', (status, size, dot, check) => {
    const { container } = mount(<StatusIcon status={status} size={size} />);
    const icon = container.querySelector('[data-slot="status-icon"]') as HTMLElement;
    expect(icon.getAttribute('aria-label')).toBe(status.name);
    expect((container.querySelector('[data-slot="status-dot"]') as HTMLElement | null)?.style.width ?? null).toBe(dot);
    expect(container.querySelector('[data-slot="status-check"]') !== null).toBe(check);
    expect(icon.style.border).toContain(status.dashed ? 'dashed' : 'solid');
  });

  it('writes compact and localized times', () => {
    mount(
      <>
        <RelativeTime minutes={1439} />
        <RelativeTime minutes={1440} mode="localized" />
      </>,
    );
    expect(screen.getByText('23h')).toBeTruthy();
    expect(screen.getByText('1 day ago')).toBeTruthy();
  });
});
