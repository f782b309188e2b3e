import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import type { ServerResponse } from 'node:http';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import en from '../../i18n/web/en.json';
import { authStore } from '../../app/auth/auth-store';
import { setSupabaseClientForTests } from '../../app/cloud/client';
import { registerAreas, resetExtensionsForTests, type DocsCanvasProps } from '../../app/extensions/registry';
import { TranslationsProvider } from '../../app/i18n/translations-provider';
import type { Logger } from '../../app/log/logger';
import { setShareMetricsSink } from '../../app/share/metrics';
import { sendJson, startLoopback, testCloudClient, type Loopback } from '../../app/testing/loopback';
import { loadMarkdownPlugins } from '../view/MarkdownView';
import { SharedDocumentPage } from './SharedDocumentPage';

// The document editor is played by a stand-in that shows what it was opened with.
const editorOpenings = vi.hoisted(() => [] as Array<Record<string, unknown>>);
vi.mock('../editor', () => ({
  DocEditorSwitch: (props: { onClose(): void; onRelocated?(path: string): void } & Record<string, unknown>) => {
    editorOpenings.push(props);
    return (
      <div>
        <button type="button" onClick={() => props.onClose()}>close editor</button>
        <button type="button" onClick={() => props.onRelocated?.('docs/moved.md')}>moved</button>
      </div>
    );
  },
}));

// The shared-document page against a loopback cloud whose answers the test holds and releases, so
// that the order in which answers arrive is the test's to choose.

const T = en.ShareLink;

const ID = '1b4e28ba-2fa1-11d2-883f-0016d3cca427';
const OTHER = '2c5f39cb-3fa1-11d2-883f-0016d3cca427';
const BASE = {
  repositoryId: 'a1b2c3d4-0000-4000-8000-000000000001',
  projectId: 'p1',
  workspaceId: 'w1',
  sha: 'abc123',
};
const markdownDoc = (markdown: string, title = 'Plan') => ({ ...BASE, path: 'docs/plan.md', title, kind: 'markdown', markdown });
const CANVAS = {
  nodes: [
    { id: 'n1', type: 'text', text: 'Goals\nsecond line', x: 0, y: 0, width: 200, height: 100 },
    { id: 'n2', type: 'text', kind: 'sticky', text: 'Risks', x: 2000, y: 1500, width: 200, height: 200 },
    { id: 'g1', type: 'group', label: '  Q3  ', x: -100, y: -100, width: 500, height: 400 },
  ],
  edges: [{ id: 'e1', fromNode: 'n1', toNode: 'n2' }],
};
const canvasDoc = (canvas: string) => ({ ...BASE, path: 'docs/board.canvas', title: 'board.canvas', kind: 'canvas', canvas });

type Reply = [number, unknown];
let server: Loopback;
/** Requests waiting for the test to answer them, in arrival order. */
let held: Array<{ identityId: string; respond(reply: Reply): void }> = [];

function hold(response: ServerResponse, identityId: string) {
  held.push({ identityId, respond: ([status, body]) => sendJson(response, status, body) });
}

async function nextHeld(): Promise<(typeof held)[number]> {
  await waitFor(() => expect(held.length).toBeGreaterThan(0));
  return held.shift()!;
}

/** Answers the next request with `reply`. */
async function answer(reply: Reply) {
  const request = await nextHeld();
  await act(async () => request.respond(reply));
}

const signIn = (id: string) => authStore.getState().setAuth({ user: { id, email: `${id}@example.test` } } as never);

beforeAll(async () => {
  server = await startLoopback((request, response) => {
    const identityId = new URL(request.url ?? '/', 'http://x').searchParams.get('identityId') ?? '';
    hold(response, identityId);
  });
  setSupabaseClientForTests(testCloudClient(server.url));
  await loadMarkdownPlugins();
}, 60_000);

afterAll(async () => {
  setSupabaseClientForTests(null);
  authStore.getState().reset();
  await server.close();
});

beforeEach(() => {
  held = [];
  signIn('user-a');
});
afterEach(() => {
  cleanup();
  for (const request of held) request.respond([503, { error: 'test over' }]);
  held = [];
});

function show(props: { identityId?: string; anchor?: string; onRecovery?: () => void } = {}) {
  const result = render(
    <TranslationsProvider>
      <SharedDocumentPage identityId={props.identityId ?? ID} {...(props.anchor ? { anchor: props.anchor } : {})} {...(props.onRecovery ? { onRecovery: props.onRecovery } : {})} />
    </TranslationsProvider>,
  );
  return { ...result, rerenderWith: (next: { identityId: string }) => result.rerender(<TranslationsProvider><SharedDocumentPage identityId={next.identityId} /></TranslationsProvider>) };
}

const requestCount = () => server.requests.filter((r) => r.path.startsWith('/functions/v1/document?')).length;

describe('answers that are not a document', () => {
  it.each<[string, keyof typeof T, Reply, { retry: boolean; access: boolean }]>([
    ['400', 'unavailable', [400, { error: 'bad' }], { retry: false, access: true }],
    ['401', 'unavailable', [401, { error: 'no' }], { retry: false, access: true }],
    ['403', 'unavailable', [403, { error: 'no' }], { retry: false, access: true }],
    ['404', 'unavailable', [404, { error: 'gone' }], { retry: false, access: true }],
    ['413', 'tooLarge', [413, { error: 'big', size: 9 }], { retry: false, access: false }],
    ['415', 'unsupported', [415, { error: 'kind' }], { retry: false, access: false }],
    ['500', 'temporary', [500, { error: 'down' }], { retry: true, access: false }],
    ['a malformed record', 'temporary', [200, { document: { ...markdownDoc('x'), path: 'docs/../x.md' } }], { retry: true, access: false }],
  ])('%s shows "%s"', async (_name, text, reply, { retry, access }) => {
    const onRecovery = vi.fn();
    show({ onRecovery });
    expect(screen.getByText(en.common.loading)).toBeTruthy();
    await answer(reply);
    expect((await screen.findByRole('alert')).textContent).toBe(T[text]);
    expect(screen.queryByText(T.contactAccess) !== null).toBe(access);
    expect(screen.queryByRole('button', { name: T.accountRecovery }) !== null).toBe(access);
    expect(screen.queryByRole('button', { name: T.retry }) !== null).toBe(retry);
    if (access) {
      fireEvent.click(screen.getByRole('button', { name: T.accountRecovery }));
      expect(onRecovery).toHaveBeenCalledTimes(1);
    }
  });

  it('offers no account recovery when the page was given none', async () => {
    show();
    await answer([404, { error: 'gone' }]);
    await screen.findByText(T.contactAccess);
    expect(screen.queryByRole('button', { name: T.accountRecovery })).toBeNull();
  });

  it('"Retry" reads again and shows the document once it comes', async () => {
    show();
    await answer([503, { error: 'down' }]);
    fireEvent.click(await screen.findByRole('button', { name: T.retry }));
    await answer([200, { document: markdownDoc('# Back\n\nhello') }]);
    await screen.findByRole('heading', { name: 'Back' });
  });

  it('signed out shows "unavailable" at once and asks nothing', async () => {
    authStore.getState().reset();
    const before = requestCount();
    show();
    expect(screen.getByRole('alert').textContent).toBe(T.unavailable);
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(requestCount()).toBe(before);
  });
});

describe('which answer is shown', () => {
  it('drops the answer of an older attempt that arrives after a newer one', async () => {
    show();
    const first = await nextHeld();
    // Focusing the window starts a second attempt while the first is still out.
    act(() => void window.dispatchEvent(new Event('focus')));
    const second = await nextHeld();
    await act(async () => second.respond([200, { document: markdownDoc('newer body', 'Newer') }]));
    await screen.findByRole('heading', { name: 'Newer' });
    await act(async () => first.respond([200, { document: markdownDoc('older body', 'Older') }]));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(screen.queryByRole('heading', { name: 'Older' })).toBeNull();
    expect(screen.getByRole('heading', { name: 'Newer' })).toBeTruthy();
  });

  it('re-reads when the page becomes visible again, so a newly saved version shows', async () => {
    show();
    await answer([200, { document: markdownDoc('first') }]);
    await screen.findByText('first');
    act(() => void document.dispatchEvent(new Event('visibilitychange')));
    await answer([200, { document: markdownDoc('second') }]);
    await screen.findByText('second');
  });

  it('drops an answer asked for another account, and reads again for the new one', async () => {
    show();
    const forA = await nextHeld();
    act(() => signIn('user-b'));
    const forB = await nextHeld();
    await act(async () => forA.respond([200, { document: markdownDoc('for a', 'Account A') }]));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(screen.queryByRole('heading', { name: 'Account A' })).toBeNull();
    expect(screen.getByText(en.common.loading)).toBeTruthy();
    await act(async () => forB.respond([200, { document: markdownDoc('for b', 'Account B') }]));
    await screen.findByRole('heading', { name: 'Account B' });
  });

  it('drops an answer for the identity the page showed before', async () => {
    const page = show();
    const old = await nextHeld();
    page.rerenderWith({ identityId: OTHER });
    const next = await nextHeld();
    expect([old.identityId, next.identityId]).toEqual([ID, OTHER]);
    await act(async () => old.respond([200, { document: markdownDoc('old', 'Old identity') }]));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(screen.queryByRole('heading', { name: 'Old identity' })).toBeNull();
    await act(async () => next.respond([404, { error: 'gone' }]));
    expect((await screen.findByRole('alert')).textContent).toBe(T.unavailable);
  });

  it('records destination_opened once for the document, not on every re-read', async () => {
    const events: unknown[] = [];
    const previous = setShareMetricsSink({ info: (_message: string, fields: unknown) => events.push(fields) } as unknown as Logger);
    try {
      show();
      await answer([200, { document: markdownDoc('one') }]);
      await screen.findByText('one');
      act(() => void window.dispatchEvent(new Event('focus')));
      await answer([200, { document: markdownDoc('two') }]);
      await screen.findByText('two');
      expect(events).toEqual([{ name: 'destination_opened', targetKind: 'document' }]);
    } finally {
      setShareMetricsSink(previous);
    }
  });
});

describe('Markdown', () => {
  const BODY = '---\ntags: [plan]\n---\n# Plan\n\nIntro text.\n\n## Billing plans\n\nDetails.\n';

  it('renders the body without its front matter and brings the anchored heading to the top', async () => {
    const scroll = vi.fn();
    Element.prototype.scrollIntoView = scroll;
    const { container } = show({ anchor: 'billing-plans' });
    await answer([200, { document: markdownDoc(BODY) }]);
    await screen.findByRole('heading', { name: 'Billing plans' });
    await waitFor(() => expect(scroll).toHaveBeenCalledTimes(1));
    expect((scroll.mock.instances[0] as unknown as Element).id).toBe('billing-plans');
    expect(scroll.mock.calls[0][0]).toEqual({ block: 'start' });
    expect(container.textContent).not.toContain('tags:');
    expect(screen.queryByText(T.positionMissing)).toBeNull();
    expect(screen.getByText(T.savedVersion)).toBeTruthy();
    expect(screen.getByRole('button', { name: T.editDocument })).toBeTruthy();
  });

  it.each(['close editor', 'moved'])('"editDocument" opens the editor expecting the identity; "%s" returns to a fresh read', async (leave) => {
    editorOpenings.length = 0;
    show();
    await answer([200, { document: markdownDoc('# Plan\n\nbody') }]);
    fireEvent.click(await screen.findByRole('button', { name: T.editDocument }));
    expect(editorOpenings.at(-1)).toMatchObject({ projectId: 'p1', repositoryId: BASE.repositoryId, path: 'docs/plan.md', expectedIdentityId: ID });
    expect(screen.queryByText(T.savedVersion)).toBeNull();
    // A re-read while editing does not move the open editor.
    act(() => void window.dispatchEvent(new Event('focus')));
    await answer([200, { document: { ...markdownDoc('# Plan\n\nbody'), path: 'docs/renamed.md' } }]);
    expect(editorOpenings.at(-1)).toMatchObject({ path: 'docs/plan.md' });
    fireEvent.click(screen.getByRole('button', { name: leave }));
    await answer([200, { document: markdownDoc('# Plan\n\nsaved in the editor') }]);
    await screen.findByText('saved in the editor');
    expect(screen.getByText(T.savedVersion)).toBeTruthy();
  });

  it.each<[string, Reply]>([
    ['the service is unreachable', [503, { error: 'down' }]],
    ['access was withdrawn', [403, { error: 'forbidden' }]],
  ])('a re-read on focus that fails (%s) leaves the open editor in place', async (_case, reply) => {
    editorOpenings.length = 0;
    show();
    await answer([200, { document: markdownDoc('# Plan\n\nbody') }]);
    fireEvent.click(await screen.findByRole('button', { name: T.editDocument }));
    act(() => void window.dispatchEvent(new Event('focus')));
    await answer(reply);
    expect(screen.getByRole('button', { name: 'close editor' })).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
    // Leaving the editor shows what the page reads then.
    fireEvent.click(screen.getByRole('button', { name: 'close editor' }));
    await answer([200, { document: markdownDoc('# Plan\n\nback again') }]);
    await screen.findByText('back again');
  });

  it('another identity never opens the editor of the previous one', async () => {
    editorOpenings.length = 0;
    const { rerenderWith } = show();
    await answer([200, { document: markdownDoc('# Plan\n\nbody') }]);
    fireEvent.click(await screen.findByRole('button', { name: T.editDocument }));
    rerenderWith({ identityId: OTHER });
    expect(editorOpenings.filter((props) => props.expectedIdentityId === OTHER)).toEqual([]);
    expect(screen.queryByRole('button', { name: 'close editor' })).toBeNull();
    await answer([200, { document: markdownDoc('# Other\n\nother body', 'Other') }]);
    await screen.findByText('other body');
  });

  it('says the position is missing and stays at the start when no element has the anchor', async () => {
    const scroll = vi.fn();
    Element.prototype.scrollIntoView = scroll;
    show({ anchor: 'root' });
    await answer([200, { document: markdownDoc(BODY) }]);
    await screen.findByText(T.positionMissing);
    // Only the page's start is brought into view, not an element of the app that has that id.
    expect(scroll).toHaveBeenCalledTimes(1);
    expect((scroll.mock.instances[0] as unknown as Element).getAttribute('data-slot')).toBe('shared-document');
  });
});

function pictureOf(image: HTMLElement): Document {
  const src = image.getAttribute('src') ?? '';
  const prefix = 'data:image/svg+xml;charset=utf-8,';
  expect(src.startsWith(prefix)).toBe(true);
  return new DOMParser().parseFromString(decodeURIComponent(src.slice(prefix.length)), 'image/svg+xml');
}

describe('canvases', () => {
  it('shows the whole canvas without ids, the anchored card, and the outline with copy-position links', async () => {
    show({ anchor: 'n2' });
    await answer([200, { document: canvasDoc(JSON.stringify(CANVAS)) }]);
    const whole = await screen.findByRole('img', { name: T.canvasPreview });
    const focused = screen.getByRole('img', { name: T.canvasPosition });
    // The whole canvas comes first, the picture of the linked card second.
    expect(screen.getAllByRole('img').map((image) => image.getAttribute('alt'))).toEqual([T.canvasPreview, T.canvasPosition]);
    const wholeSvg = pictureOf(whole);
    expect(wholeSvg.querySelector('parsererror')).toBeNull();
    const texts = [...wholeSvg.querySelectorAll('text')].map((node) => node.textContent);
    expect(texts.join(' ')).toContain('Risks');
    // Ids are not drawn as text.
    expect(texts.some((text) => text === 'n1' || text === 'n2' || text === 'g1')).toBe(false);
    // The focused picture frames the one card: its view is that card's size plus the margins.
    const [, , w, h] = (pictureOf(focused).documentElement.getAttribute('viewBox') ?? '').split(' ').map(Number);
    expect([w, h]).toEqual([320, 320]);
    const outline = screen.getByRole('region', { name: T.canvasOutline });
    const items = within(outline).getAllByRole('listitem');
    expect(items.map((item) => item.getAttribute('data-card'))).toEqual(['n1', 'n2', 'g1']);
    for (const label of ['Goals', 'Risks', 'Q3']) {
      expect(within(outline).getByRole('button', { name: T.copyHeadingLink.replace('{heading}', label) })).toBeTruthy();
    }
    expect(screen.queryByText(T.positionMissing)).toBeNull();
  });

  it('an anchor that names no card shows "positionMissing" and only the whole picture', async () => {
    show({ anchor: 'gone' });
    await answer([200, { document: canvasDoc(JSON.stringify(CANVAS)) }]);
    await screen.findByText(T.positionMissing);
    expect(screen.getAllByRole('img').map((img) => img.getAttribute('alt'))).toEqual([T.canvasPreview]);
  });

  it('a canvas text that cannot be read shows "temporary" with a retry', async () => {
    show();
    await answer([200, { document: canvasDoc('{"nodes": [{"id": 1}]') }]);
    expect((await screen.findByRole('alert')).textContent).toBe(T.temporary);
    fireEvent.click(screen.getByRole('button', { name: T.retry }));
    await answer([200, { document: canvasDoc(JSON.stringify(CANVAS)) }]);
    await screen.findByRole('img', { name: T.canvasPreview });
  });

  describe('editing', () => {
    const opened: DocsCanvasProps[] = [];
    function FakeCanvasEditor(props: DocsCanvasProps) {
      opened.push(props);
      return (
        <div>
          <button type="button" onClick={() => props.onClose?.()}>close editor</button>
          <button type="button" onClick={() => props.onRelocated?.('docs/elsewhere.canvas')}>moved</button>
        </div>
      );
    }
    beforeAll(() => {
      resetExtensionsForTests();
      registerAreas([{ name: 'canvas', register: (app) => app.docsCanvasView(FakeCanvasEditor) }]);
    });
    afterAll(() => resetExtensionsForTests());

    it.each(['close editor', 'moved'])('opens the canvas editor expecting the identity; "%s" returns to a fresh read-only view', async (leave) => {
      opened.length = 0;
      show();
      await answer([200, { document: canvasDoc(JSON.stringify(CANVAS)) }]);
      fireEvent.click(await screen.findByRole('button', { name: T.editCanvas }));
      expect(opened.at(-1)).toMatchObject({ path: 'docs/board.canvas', projectId: 'p1', repositoryId: BASE.repositoryId, expectedIdentityId: ID });
      expect(screen.queryByRole('img', { name: T.canvasPreview })).toBeNull();
      const before = requestCount();
      fireEvent.click(screen.getByRole('button', { name: leave }));
      await answer([200, { document: { ...canvasDoc(JSON.stringify({ nodes: [], edges: [] })), path: 'docs/elsewhere.canvas' } }]);
      expect(requestCount()).toBe(before + 1);
      await waitFor(() => expect(within(screen.getByRole('region', { name: T.canvasOutline })).queryAllByRole('listitem')).toHaveLength(0));
    });
    it('keeps the canvas editor open when a re-read on focus fails', async () => {
      opened.length = 0;
      show();
      await answer([200, { document: canvasDoc(JSON.stringify(CANVAS)) }]);
      fireEvent.click(await screen.findByRole('button', { name: T.editCanvas }));
      const openings = opened.length;
      act(() => void window.dispatchEvent(new Event('focus')));
      await answer([503, { error: 'down' }]);
      expect(screen.getByRole('button', { name: 'close editor' })).toBeTruthy();
      expect(screen.queryByRole('alert')).toBeNull();
      // Still the same editor, opened for the same path and identity.
      expect(opened.slice(openings).every((props) => props.path === 'docs/board.canvas' && props.expectedIdentityId === ID)).toBe(true);
    });
  });

  it('offers no canvas editing when no canvas editor is registered', async () => {
    show();
    await answer([200, { document: canvasDoc(JSON.stringify(CANVAS)) }]);
    await screen.findByRole('img', { name: T.canvasPreview });
    expect(screen.queryByRole('button', { name: T.editCanvas })).toBeNull();
  });
});

describe('attachments', () => {
  it.each([
    ['docs/data/Report.CSV', true],
    ['docs/data/table.tsv', true],
    ['docs/assets/chart.png', false],
  ])('%s: download, and the sheet preview only for comma- and tab-separated files', async (path, sheet) => {
    show();
    await answer([200, { document: { ...BASE, path, title: path.split('/').pop(), kind: 'attachment', mime: null } }]);
    await screen.findByRole('button', { name: T.download });
    expect(screen.queryByRole('button', { name: T.sheetPreview }) !== null).toBe(sheet);
  });

  it('a failed download shows "temporary"', async () => {
    show();
    await answer([200, { document: { ...BASE, path: 'docs/a.pdf', title: 'a.pdf', kind: 'attachment', mime: 'application/pdf' } }]);
    fireEvent.click(await screen.findByRole('button', { name: T.download }));
    await answer([503, { error: 'down' }]);
    expect((await screen.findByRole('alert')).textContent).toBe(T.temporary);
  });
});
