import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { IntlProvider } from 'use-intl';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import en from '../../i18n/web/en.json';
import { setSupabaseClientForTests, type CloudClient } from '../../app/cloud/client';
import { toastStore } from '../../app/ui/toast';
import { DocLinkCopyButton } from './DocLinkCopyButton';
import { docLinkOrigin, savedHasAnchor } from './link-rules';

const REPO = '11111111-1111-4111-8111-111111111111';
const IDENTITY = '22222222-2222-4222-8222-222222222222';
const OTHER_IDENTITY = '33333333-3333-4333-8333-333333333333';
const PATH = 'docs/guide/intro.md';

type Answer = { data: unknown; error: unknown };
const notFound: Answer = { data: null, error: { name: 'FunctionsHttpError', context: new Response('{}', { status: 404 }) } };

/** The document function as the client sees it: answers by query, records each call. */
function fakeCloud(answers: { identity: () => Promise<Answer>; document?: () => Promise<Answer> }) {
  const calls: string[] = [];
  const invoke = vi.fn(async (name: string) => {
    calls.push(name);
    if (name.includes('action=share_identity')) return answers.identity();
    if (name.includes('identityId=') && answers.document) return answers.document();
    return notFound;
  });
  setSupabaseClientForTests({ functions: { invoke } } as unknown as CloudClient);
  return calls;
}

const savedMarkdown = (markdown: string): Answer => ({
  data: { document: { repositoryId: REPO, projectId: 'p', workspaceId: 'w', path: PATH, title: 'Intro', sha: 'abc', kind: 'markdown', markdown } },
  error: null,
});

const clipboard = (writeText: (text: string) => Promise<void>) =>
  Object.defineProperty(navigator, 'clipboard', { value: { writeText: vi.fn(writeText) }, configurable: true });

const mount = (node: React.ReactNode) => render(<IntlProvider locale="en" messages={en}>{node}</IntlProvider>);
const toast = () => toastStore.getState();

beforeEach(() => toastStore.getState().clear());
afterEach(() => {
  cleanup();
  setSupabaseClientForTests(null);
  Reflect.deleteProperty(navigator, 'clipboard');
});

describe('docLinkOrigin', () => {
  it.each([
    ['a browser page keeps its own origin', { protocol: 'https:', hostname: 'app.example.test', origin: 'https://app.example.test' }, 'https://app.example.test'],
    ['the desktop scheme uses the public origin', { protocol: 'vexlor-app:', hostname: 'localhost', origin: 'null' }, 'https://web.example.test'],
    ['the desktop asset host uses the public origin', { protocol: 'http:', hostname: 'vexlor-app.localhost', origin: 'http://vexlor-app.localhost' }, 'https://web.example.test'],
    ['no location uses the public origin', null, 'https://web.example.test'],
  ])('%s', (_name, location, expected) => {
    expect(docLinkOrigin(location, 'https://web.example.test//')).toBe(expected);
  });
});

describe('savedHasAnchor', () => {
  const canvas = JSON.stringify({ nodes: [{ id: 'n1', type: 'text', text: 'x', x: 0, y: 0, width: 10, height: 10 }], edges: [] });
  it.each([
    ['a heading after front matter', { kind: 'markdown', markdown: '---\ntitle: T\n---\n# Setup steps\n' }, 'setup-steps', true],
    ['a heading that is not there', { kind: 'markdown', markdown: '# Intro\n' }, 'setup-steps', false],
    ['a heading only inside a code fence', { kind: 'markdown', markdown: '```\n# Setup steps\n```\n' }, 'setup-steps', false],
    ['a canvas node', { kind: 'canvas', canvas }, 'n1', true],
    ['a missing canvas node', { kind: 'canvas', canvas }, 'n2', false],
    ['a broken canvas', { kind: 'canvas', canvas: '{' }, 'n1', false],
    ['an attachment', { kind: 'attachment', mime: null }, 'n1', false],
  ] as const)('%s', (_name, content, anchor, expected) => {
    expect(savedHasAnchor(content as never, anchor)).toBe(expected);
  });
});

describe('DocLinkCopyButton', () => {
  it('copies the link of the resolved identity on the page origin', async () => {
    fakeCloud({ identity: async () => ({ data: { id: IDENTITY }, error: null }) });
    clipboard(async () => {});
    mount(<DocLinkCopyButton repositoryId={REPO} path={PATH} enabled />);
    const button = screen.getByRole('button', { name: en.Messages.copyLinkAction });
    expect(button.getAttribute('title')).toBe(en.ShareLink.savedVersionHint);
    fireEvent.click(button);
    await waitFor(() => expect(toast().message).toBe(en.Messages.linkCopied));
    expect(navigator.clipboard.writeText).toHaveBeenCalledWith(`${window.location.origin}/l/document/${IDENTITY}`);
  });

  it.each([
    ['no identity yet', { identity: async () => notFound }, undefined],
    ['an identity other than the expected one', { identity: async () => ({ data: { id: OTHER_IDENTITY }, error: null }) }, IDENTITY],
    ['a malformed answer', { identity: async () => ({ data: { id: 'nope' }, error: null }) }, undefined],
  ])('refuses with %s', async (_name, answers, expected) => {
    fakeCloud(answers);
    clipboard(async () => {});
    mount(<DocLinkCopyButton repositoryId={REPO} path={PATH} expectedIdentityId={expected} enabled />);
    fireEvent.click(screen.getByRole('button', { name: en.Messages.copyLinkAction }));
    await waitFor(() => expect(toast()).toMatchObject({ message: en.Messages.linkCopyFailed, variant: 'error' }));
    expect(navigator.clipboard.writeText).not.toHaveBeenCalled();
    expect(screen.queryByLabelText(en.Messages.linkManualCopy)).toBeNull();
  });

  it('links a heading only when the saved version has it', async () => {
    let saved = '# Intro\n';
    fakeCloud({ identity: async () => ({ data: { id: IDENTITY }, error: null }), document: async () => savedMarkdown(saved) });
    clipboard(async () => {});
    mount(<DocLinkCopyButton repositoryId={REPO} path={PATH} anchor="setup" headingLabel="Setup" enabled />);
    const button = screen.getByRole('button', { name: 'Copy link to Setup' });
    fireEvent.click(button);
    await waitFor(() => expect(toast()).toMatchObject({ message: en.ShareLink.anchorNotSaved, variant: 'error' }));
    expect(navigator.clipboard.writeText).not.toHaveBeenCalled();

    saved = '# Intro\n\n## Setup\n';
    await waitFor(() => expect((button as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(button);
    await waitFor(() => expect(toast().message).toBe(en.Messages.linkCopied));
    expect(navigator.clipboard.writeText).toHaveBeenCalledWith(`${window.location.origin}/l/document/${IDENTITY}?anchor=setup`);
  });

  it('leaves the link selected in a field when the clipboard refuses', async () => {
    fakeCloud({ identity: async () => ({ data: { id: IDENTITY }, error: null }) });
    clipboard(async () => Promise.reject(new Error('denied')));
    mount(<DocLinkCopyButton repositoryId={REPO} path={PATH} enabled />);
    fireEvent.click(screen.getByRole('button', { name: en.Messages.copyLinkAction }));
    const field = (await screen.findByLabelText(en.Messages.linkManualCopy)) as HTMLInputElement;
    const url = `${window.location.origin}/l/document/${IDENTITY}`;
    expect(field.value).toBe(url);
    // The field takes focus in an effect after it shows.
    await waitFor(() => expect(document.activeElement).toBe(field));
    expect([field.selectionStart, field.selectionEnd]).toEqual([0, url.length]);
    expect(toast()).toMatchObject({ message: en.Messages.linkCopyFailed, variant: 'error' });
  });

  it('drops the notices of a run that started for an older document', async () => {
    let release!: (answer: Answer) => void;
    fakeCloud({ identity: () => new Promise<Answer>((resolve) => (release = resolve)) });
    clipboard(async () => {});
    const view = mount(<DocLinkCopyButton repositoryId={REPO} path={PATH} enabled />);
    fireEvent.click(screen.getByRole('button', { name: en.Messages.copyLinkAction }));
    await waitFor(() => expect(release).toBeTypeOf('function'));
    expect((screen.getByRole('button', { name: en.Messages.copyLinkAction }) as HTMLButtonElement).disabled).toBe(true);
    view.rerender(
      <IntlProvider locale="en" messages={en}>
        <DocLinkCopyButton repositoryId={REPO} path="docs/other.md" enabled />
      </IntlProvider>,
    );
    expect((screen.getByRole('button', { name: en.Messages.copyLinkAction }) as HTMLButtonElement).disabled).toBe(false);
    release({ data: { id: IDENTITY }, error: null });
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(toast().message).toBeNull();
    expect(navigator.clipboard.writeText).not.toHaveBeenCalled();
  });

  it('renders nothing when not enabled', () => {
    fakeCloud({ identity: async () => notFound });
    const view = mount(<DocLinkCopyButton repositoryId={REPO} path={PATH} enabled={false} />);
    expect(view.container.textContent).toBe('');
  });
});
