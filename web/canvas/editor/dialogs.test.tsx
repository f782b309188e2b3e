import { act, cleanup, fireEvent, render, renderHook, screen, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { IntlProvider } from 'use-intl';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { CANVAS_MAX_IMPORT_BYTES, type CanvasDocument } from '../../app/canvas/format';
import type { CanvasHistory, CanvasSnapshot, CanvasVersion } from '../../app/canvas/service';
import en from '../../i18n/web/en.json';
import { HISTORY_CHANGED, useCanvasHistory, VERSION_CHANGED, VERSION_INVALID, type CanvasHistoryDeps } from '../use-canvas-history';
import { useCanvasImport, type ChosenFile } from '../use-canvas-import';
import { conflictAttempt } from './attempts';
import { CanvasConflictDialog, CanvasHistoryDialog, CanvasImportChooser, ImportDialog } from './dialogs';

// The page's reviewed writes: which operation id each attempt of an import, a restore and a conflict
// resolution carries and whether it skips the revision check; answers of superseded history
// requests; the import's size and format checks; and the chooser.

const T = en.Canvas;
const BOARD: CanvasDocument = { nodes: [{ id: 'a', type: 'text', text: 'A', x: 0, y: 0, width: 100, height: 60 }], edges: [] };
const OTHER: CanvasDocument = { nodes: [{ id: 'b', type: 'text', text: 'B', x: 10, y: 10, width: 100, height: 60 }], edges: [] };
const snap = (revision: number, extra: Partial<CanvasSnapshot> = {}): CanvasSnapshot => ({
  id: 'doc-1', path: 'docs/a.canvas', state: 'AA==', generation: 0, revision, canvas: BOARD, ...extra,
});

function ids() {
  let n = 0;
  return () => `op-${(n += 1)}`;
}

const file = (text: string, size = new TextEncoder().encode(text).length): ChosenFile & { text: ReturnType<typeof vi.fn> } => ({
  size,
  text: vi.fn(async () => text),
});

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const wrapper = ({ children }: { children: ReactNode }) => (
  <IntlProvider locale="en" messages={en} timeZone="UTC">
    {children}
  </IntlProvider>
);

afterEach(cleanup);
const stableIds = ids();

type Outcome = 'fail' | 'ok';
/** A scripted `replace`: answers the outcomes in turn and records what each call carried. */
function scriptedReplace(outcomes: Outcome[]) {
  const calls: Array<{ snapshot: CanvasSnapshot; canvas: CanvasDocument; operationId?: string; retrying?: boolean }> = [];
  const replace = vi.fn(async (snapshot: CanvasSnapshot, canvas: CanvasDocument, operationId?: string, retrying?: boolean) => {
    calls.push({ snapshot, canvas, operationId, retrying });
    if (outcomes[calls.length - 1] !== 'ok') throw new Error('network');
  });
  return { replace, calls };
}

const COMMITS: CanvasHistory = {
  docId: 'doc-1',
  commits: [
    { sha: 'a'.repeat(40), message: 'Update docs/a.canvas\n\nbody', authorName: 'Vexlor', authorDate: '2026-03-04T05:06:00Z', path: 'docs/a.canvas' },
    { sha: 'b'.repeat(40), message: 'Create docs/a.canvas', authorName: 'Ann', authorDate: '2026-03-01T00:00:00Z', path: 'docs/old.canvas' },
  ],
};

function historyDeps(overrides: Partial<CanvasHistoryDeps> = {}): CanvasHistoryDeps {
  return {
    history: async () => COMMITS,
    version: async (docId, gitRevision, path) => ({ docId, gitRevision, path, canvas: OTHER }),
    newId: ids(),
    ...overrides,
  };
}

describe('operation ids of reviewed writes', () => {
  it.each<[string, Outcome[], Array<[string, boolean]>]>([
    ['succeeds at once', ['ok'], [['op-1', false]]],
    ['fails once, then succeeds', ['fail', 'ok'], [['op-1', false], ['op-1', true]]],
    ['fails twice, then succeeds', ['fail', 'fail', 'ok'], [['op-1', false], ['op-1', true], ['op-1', true]]],
  ])('an import that %s: the first attempt checks the revision, later ones resend the same id', async (_, outcomes, expected) => {
    const { replace, calls } = scriptedReplace(outcomes);
    const next = ids();
    const { result } = renderHook(() => useCanvasImport(snap(3), replace, next));
    await act(() => result.current.choose(file(JSON.stringify(OTHER))));
    for (const outcome of outcomes) {
      await act(() => result.current.apply());
      expect(result.current.applyError).toBe(outcome === 'fail');
      expect(result.current.review === null).toBe(outcome === 'ok');
    }
    expect(calls.map((c) => [c.operationId, c.retrying])).toEqual(expected);
    expect(calls.every((c) => c.snapshot.revision === 3 && c.canvas.nodes[0].id === 'b')).toBe(true);
  });

  it.each<[string, Outcome[], Array<[string, boolean]>]>([
    ['succeeds at once', ['ok'], [['op-2', false]]],
    ['fails once, then succeeds', ['fail', 'ok'], [['op-2', false], ['op-2', true]]],
    ['fails twice, then succeeds', ['fail', 'fail', 'ok'], [['op-2', false], ['op-2', true], ['op-2', true]]],
  ])('a restore that %s follows the same rule with the id made when the version was chosen', async (_, outcomes, expected) => {
    const { replace, calls } = scriptedReplace(outcomes);
    const deps = historyDeps();
    const { result } = renderHook(() => useCanvasHistory(snap(5), replace, deps));
    await waitFor(() => expect(result.current.history).not.toBeNull());
    act(() => result.current.choose('x'.repeat(40), 'docs/a.canvas'));
    act(() => result.current.choose(COMMITS.commits[0].sha, 'docs/a.canvas'));
    await waitFor(() => expect(result.current.choice?.version).not.toBeNull());
    for (const outcome of outcomes) {
      let done = false;
      await act(async () => {
        done = await result.current.restore();
      });
      expect(done).toBe(outcome === 'ok');
      expect(result.current.error !== null).toBe(outcome === 'fail');
    }
    expect(calls.map((c) => [c.operationId, c.retrying])).toEqual(expected);
    expect(calls[0].canvas).toEqual(OTHER);
  });

  it('a new import review, or a new choice of version, is a new intent with a new id and the revision check', async () => {
    const { replace, calls } = scriptedReplace(['fail', 'fail', 'fail', 'fail']);
    const next = ids();
    const imported = renderHook(() => useCanvasImport(snap(1), replace, next));
    await act(() => imported.result.current.choose(file(JSON.stringify(OTHER))));
    await act(() => imported.result.current.apply());
    act(() => imported.result.current.cancel());
    await act(() => imported.result.current.choose(file(JSON.stringify(BOARD))));
    await act(() => imported.result.current.apply());
    const deps = historyDeps();
    const history = renderHook(() => useCanvasHistory(snap(1), replace, deps));
    await waitFor(() => expect(history.result.current.history).not.toBeNull());
    for (const commit of [COMMITS.commits[0], COMMITS.commits[0]]) {
      act(() => history.result.current.choose(commit.sha, commit.path));
      await waitFor(() => expect(history.result.current.choice?.version).not.toBeNull());
      await act(() => history.result.current.restore());
    }
    expect(calls.map((c) => [c.operationId, c.retrying])).toEqual([['op-1', false], ['op-2', false], ['op-1', false], ['op-2', false]]);
    expect(calls.map((c) => c.canvas.nodes[0].id)).toEqual(['b', 'a', 'b', 'b']);
  });

  // Each step: what the user does, then (for "apply") the id index and retry flag expected.
  type Step = { text?: string; tick?: boolean; apply?: Outcome; expect?: [number, boolean] | 'nothing sent' };
  const edited = JSON.stringify(OTHER);
  it.each<[string, string, Step[]]>([
    ['a retry after a failure reuses the id', JSON.stringify(OTHER), [{ apply: 'fail', expect: [1, false] }, { apply: 'ok', expect: [1, true] }]],
    ['an edit after a failure is a new id with the check', JSON.stringify(OTHER), [
      { apply: 'fail', expect: [1, false] }, { text: edited }, { apply: 'fail', expect: [2, false] }, { apply: 'ok', expect: [2, true] }]],
    ['text edited back to the failed attempt repeats it', JSON.stringify(OTHER), [
      { apply: 'fail', expect: [1, false] }, { text: edited }, { text: 'BACK' }, { apply: 'ok', expect: [1, true] }]],
    ['invalid resolved text sends nothing and keeps the last key', JSON.stringify(OTHER), [
      { apply: 'fail', expect: [1, false] }, { text: '{"nodes": [' }, { apply: 'fail', expect: 'nothing sent' }, { text: 'BACK' },
      { apply: 'ok', expect: [1, true] }]],
    ['an invalid Git file needs the checkbox, which is part of the key', 'not json', [
      { apply: 'fail', expect: 'nothing sent' }, { tick: true }, { apply: 'fail', expect: [1, false] }, { apply: 'ok', expect: [1, true] }]],
  ])('resolving a conflict: %s', async (_, theirs, steps) => {
    const outcomes: Outcome[] = [];
    const calls: Array<[string | undefined, boolean | undefined, boolean | undefined]> = [];
    const resolve = vi.fn(async (_s: CanvasSnapshot, _d: CanvasDocument, operationId?: string, retrying?: boolean, allowInvalid?: boolean) => {
      calls.push([operationId, retrying, allowInvalid]);
      if (outcomes[calls.length - 1] !== 'ok') throw new Error('network');
    });
    const onClose = vi.fn();
    const snapshot = snap(2, { gitStatus: 'conflict', conflict: { revision: 2, remoteSha: 'f'.repeat(40), theirs } });
    render(<CanvasConflictDialog snapshot={snapshot} current={BOARD} onClose={onClose} resolve={resolve} newId={ids()} />, { wrapper });
    const area = screen.getByLabelText(T.resolvedVersion) as HTMLTextAreaElement;
    const first = area.value;
    expect(JSON.parse(first)).toEqual(BOARD);
    const invalidGit = theirs === 'not json';
    expect(screen.queryByLabelText(T.replaceInvalidGit) !== null).toBe(invalidGit);
    const submit = screen.getByRole('button', { name: T.applyResolution }) as HTMLButtonElement;
    for (const step of steps) {
      if (step.text !== undefined) fireEvent.change(area, { target: { value: step.text === 'BACK' ? first : step.text } });
      if (step.tick !== undefined) fireEvent.click(screen.getByLabelText(T.replaceInvalidGit));
      if (step.apply) {
        const before = calls.length;
        if (step.expect !== 'nothing sent') outcomes[before] = step.apply;
        fireEvent.click(submit);
        if (step.expect === 'nothing sent') {
          expect(calls.length).toBe(before);
          continue;
        }
        await waitFor(() => expect(submit.disabled || calls.length > before).toBe(true));
        await waitFor(() => expect(calls.length).toBe(before + 1));
        const [index, retrying] = step.expect!;
        expect(calls[before]).toEqual([`op-${index}`, retrying, invalidGit]);
        if (step.apply === 'fail') await screen.findByText(T.resolveError);
      }
    }
    await waitFor(() => expect(onClose).toHaveBeenCalledTimes(1));
  });

  it('shows the error for resolved text that is not a canvas and keeps "Apply resolution" disabled until the invalid Git file is accepted', async () => {
    const resolve = vi.fn(async () => undefined);
    const snapshot = snap(2, { gitStatus: 'conflict', conflict: { revision: 2, remoteSha: 'f'.repeat(40), theirs: '{"nodes":"x"}' } });
    render(<CanvasConflictDialog snapshot={snapshot} current={BOARD} onClose={() => {}} resolve={resolve} />, { wrapper });
    const submit = screen.getByRole('button', { name: T.applyResolution }) as HTMLButtonElement;
    expect(submit.disabled).toBe(true);
    fireEvent.click(screen.getByLabelText(T.replaceInvalidGit));
    expect(submit.disabled).toBe(false);
    fireEvent.change(screen.getByLabelText(T.resolvedVersion), { target: { value: '{"nodes":[{"id":"a"}],"edges":[]}' } });
    fireEvent.click(submit);
    await screen.findByText(T.resolveError);
    expect(resolve).not.toHaveBeenCalled();
    expect((screen.getByLabelText(T.gitVersion) as HTMLTextAreaElement).value).toBe('{"nodes":"x"}');
  });

  it('keys a conflict attempt by the checkbox and the text only', () => {
    const next = ids();
    const a = conflictAttempt(null, false, 'x', next);
    expect(a).toEqual({ attempt: { key: expect.any(String), operationId: 'op-1' }, retrying: false });
    expect(conflictAttempt(a.attempt, false, 'x', next)).toEqual({ attempt: a.attempt, retrying: true });
    expect(conflictAttempt(a.attempt, true, 'x', next).attempt.operationId).toBe('op-2');
    // The key cannot be forged by text that looks like the other field.
    expect(conflictAttempt(conflictAttempt(null, false, 'true', next).attempt, true, 'false', next).retrying).toBe(false);
  });
});

describe('history answers', () => {
  it('drops the answer of a superseded list request and refuses a list of another canvas', async () => {
    const answers: Array<ReturnType<typeof deferred<CanvasHistory>>> = [];
    const deps = historyDeps({ history: () => { const d = deferred<CanvasHistory>(); answers.push(d); return d.promise; } });
    const replace = vi.fn();
    const { result, rerender } = renderHook(({ s }) => useCanvasHistory(s, replace, deps), { initialProps: { s: snap(1) } });
    expect(result.current.loading).toBe(true);
    rerender({ s: snap(1, { id: 'doc-2' }) });
    await act(async () => answers[1].resolve({ docId: 'doc-2', commits: [], truncated: true }));
    await act(async () => answers[0].resolve(COMMITS));
    expect(result.current.history).toEqual({ docId: 'doc-2', commits: [], truncated: true });
    expect(result.current.loading).toBe(false);
    rerender({ s: snap(1, { id: 'doc-3' }) });
    await act(async () => answers[2].resolve({ ...COMMITS, docId: 'doc-other' }));
    expect(result.current.error?.message).toBe(HISTORY_CHANGED);
    expect(result.current.history).toBeNull();
  });

  it('drops the answer of a version chosen before the last one, and refuses a version of another revision or path', async () => {
    const answers = new Map<string, ReturnType<typeof deferred<CanvasVersion>>>();
    const deps = historyDeps({ version: (_id, sha) => { const d = deferred<CanvasVersion>(); answers.set(sha, d); return d.promise; } });
    const { result } = renderHook(() => useCanvasHistory(snap(1), vi.fn(), deps));
    await waitFor(() => expect(result.current.history).not.toBeNull());
    act(() => result.current.choose('a', 'docs/a.canvas'));
    act(() => result.current.choose('b', 'docs/a.canvas'));
    await act(async () => answers.get('b')!.resolve({ docId: 'doc-1', gitRevision: 'b', path: 'docs/a.canvas', canvas: OTHER }));
    await act(async () => answers.get('a')!.reject(new Error('late failure')));
    expect(result.current.choice).toMatchObject({ sha: 'b', version: { canvas: OTHER } });
    expect(result.current.error).toBeNull();
    act(() => result.current.choose('a2', 'docs/a.canvas'));
    act(() => result.current.choose('b2', 'docs/a.canvas'));
    await act(async () => answers.get('a2')!.resolve({ docId: 'doc-1', gitRevision: 'a2', path: 'docs/a.canvas', canvas: BOARD }));
    expect(result.current.choice).toMatchObject({ sha: 'b2', version: null });
    for (const [sha, answer] of [
      ['c', { docId: 'doc-1', gitRevision: 'other', path: 'docs/a.canvas' }],
      ['d', { docId: 'doc-1', gitRevision: 'd', path: 'docs/moved.canvas' }],
      ['e', { docId: 'doc-9', gitRevision: 'e', path: 'docs/a.canvas' }],
    ] as const) {
      act(() => result.current.choose(sha, 'docs/a.canvas'));
      expect(result.current.error).toBeNull();
      await act(async () => answers.get(sha)!.resolve({ ...answer, canvas: OTHER }));
      expect(result.current.error?.message).toBe(VERSION_CHANGED);
      expect(result.current.choice?.version).toBeNull();
    }
  });

  it('shows a version as received but never restores one that is not a valid canvas', async () => {
    const broken = { nodes: [{ id: 'x', type: 'text', x: 0, y: 0, width: -5, height: 10 }], edges: [] } as unknown as CanvasDocument;
    const replace = vi.fn(async () => undefined);
    const onClose = vi.fn();
    const deps = historyDeps({ version: async (docId, gitRevision, path) => ({ docId, gitRevision, path, canvas: broken }) });
    render(<CanvasHistoryDialog snapshot={snap(1)} current={BOARD} onClose={onClose} replace={replace} deps={deps} />, { wrapper });
    const entry = await screen.findByRole('button', { name: `Update docs/a.canvas · Vexlor · Mar 4, 2026, 5:06 AM · aaaaaaa · docs/a.canvas` });
    screen.getByRole('button', { name: `Create docs/a.canvas · Ann · Mar 1, 2026, 12:00 AM · bbbbbbb · docs/old.canvas` });
    fireEvent.click(entry);
    const shown = await screen.findByLabelText(T.historyVersion);
    expect(JSON.parse((shown as HTMLTextAreaElement).value)).toEqual(broken);
    expect(JSON.parse((screen.getByLabelText(T.historyCurrent) as HTMLTextAreaElement).value)).toEqual(BOARD);
    fireEvent.click(screen.getByRole('button', { name: T.historyRestore }));
    await screen.findByText(T.historyError);
    expect(replace).not.toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();
  });

  it('restores a valid version and closes; reports an empty and a failed list', async () => {
    const replace = vi.fn(async () => undefined);
    const onClose = vi.fn();
    const view = render(<CanvasHistoryDialog snapshot={snap(1)} current={BOARD} onClose={onClose} replace={replace} deps={historyDeps()} />, { wrapper });
    screen.getByText(T.historyLoading);
    fireEvent.click(await screen.findByRole('button', { name: /^Create docs\/a\.canvas/ }));
    fireEvent.click(await screen.findByRole('button', { name: T.historyRestore }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(replace).toHaveBeenCalledWith(expect.objectContaining({ revision: 1 }), OTHER, 'op-1', false);
    view.unmount();
    render(<CanvasHistoryDialog snapshot={snap(1)} current={BOARD} onClose={onClose} replace={replace}
      deps={historyDeps({ history: async () => ({ docId: 'doc-1', commits: [] }) })} />, { wrapper });
    await screen.findByText(T.historyEmpty);
    expect(screen.queryByText(T.historyTruncated)).toBeNull();
    cleanup();
    render(<CanvasHistoryDialog snapshot={snap(1)} current={BOARD} onClose={onClose} replace={replace}
      deps={historyDeps({ history: async () => { throw new Error('offline'); } })} />, { wrapper });
    await screen.findByText(T.historyError);
    expect(screen.queryByText(T.historyLoading)).toBeNull();
  });

  it('names the refusal of an invalid version', async () => {
    const deps = historyDeps({ version: async (docId, gitRevision, path) => ({ docId, gitRevision, path, canvas: 'not a canvas' as unknown as CanvasDocument }) });
    const replace = vi.fn();
    const { result } = renderHook(() => useCanvasHistory(snap(1), replace, deps));
    await waitFor(() => expect(result.current.history).not.toBeNull());
    act(() => result.current.choose('a', 'docs/a.canvas'));
    await waitFor(() => expect(result.current.choice?.version).not.toBeNull());
    await act(() => result.current.restore());
    expect(result.current.error?.message).toBe(VERSION_INVALID);
    expect(replace).not.toHaveBeenCalled();
  });
});

describe('choosing a file to import', () => {
  it('refuses a file over 1,000,000 bytes without reading it, and reads one of exactly that size', async () => {
    const { replace } = scriptedReplace([]);
    const { result } = renderHook(() => useCanvasImport(snap(1), replace, stableIds));
    const big = file('{}', CANVAS_MAX_IMPORT_BYTES + 1);
    await act(() => result.current.choose(big));
    expect(big.text).not.toHaveBeenCalled();
    expect(result.current.error).toBe(true);
    expect(result.current.review).toBeNull();
    const padded = JSON.stringify(OTHER).padEnd(CANVAS_MAX_IMPORT_BYTES, ' ');
    await act(() => result.current.choose(file(padded)));
    expect(result.current.error).toBe(false);
    expect(result.current.review?.canvas).toEqual(OTHER);
    expect(result.current.review?.text).toBe(JSON.stringify(OTHER, null, 2));
  });

  it('shows the file with its keys in the order received', async () => {
    const { result } = renderHook(() => useCanvasImport(snap(1), vi.fn(), stableIds));
    const received = '{"edges":[],"nodes":[{"y":5,"x":4,"type":"text","text":"Hi","id":"a","height":20,"width":30,"color":"2"}],"extra":{"b":1,"a":2}}';
    await act(() => result.current.choose(file(received)));
    expect(result.current.review?.text).toBe(JSON.stringify(JSON.parse(received), null, 2));
    expect(result.current.review?.text.indexOf('"edges"')).toBeLessThan(result.current.review!.text.indexOf('"nodes"'));
    expect(result.current.review?.text.indexOf('"y"')).toBeLessThan(result.current.review!.text.indexOf('"x"'));
  });

  it.each([
    ['text that is not JSON', '{"nodes": ['],
    ['JSON that is not a canvas', '{"nodes": [{"id": "a"}], "edges": []}'],
    ['a connection to a missing card', JSON.stringify({ nodes: [], edges: [{ id: 'e', fromNode: 'x', toNode: 'y' }] })],
  ])('shows the import error for %s and clears the previous review', async (_, text) => {
    const { result } = renderHook(() => useCanvasImport(snap(1), vi.fn(), stableIds));
    await act(() => result.current.choose(file(JSON.stringify(OTHER))));
    expect(result.current.review).not.toBeNull();
    await act(() => result.current.choose(file(text)));
    expect(result.current.review).toBeNull();
    expect(result.current.error).toBe(true);
    await act(() => result.current.choose(null));
    expect(result.current.error).toBe(false);
  });

  it('reviews against the snapshot of the moment of choice, ignores choices while applying, and offers nothing without a snapshot', async () => {
    const gate = deferred<void>();
    const replace = vi.fn((_reviewed: CanvasSnapshot, _next: CanvasDocument) => gate.promise);
    const { result, rerender } = renderHook(({ s }) => useCanvasImport(s, replace, stableIds), { initialProps: { s: snap(1) as CanvasSnapshot | null } });
    await act(() => result.current.choose(file(JSON.stringify(OTHER))));
    rerender({ s: snap(2) });
    let applied!: Promise<void>;
    act(() => {
      applied = result.current.apply();
    });
    expect(result.current.applying).toBe(true);
    await act(() => result.current.choose(file(JSON.stringify(BOARD))));
    await act(() => result.current.apply());
    expect(replace).toHaveBeenCalledTimes(1);
    expect(replace.mock.calls[0][0]).toMatchObject({ revision: 1 });
    await act(async () => {
      gate.resolve();
      await applied;
    });
    expect(result.current.applying).toBe(false);
    expect(result.current.review).toBeNull();
    rerender({ s: null });
    const unread = file(JSON.stringify(OTHER));
    await act(() => result.current.choose(unread));
    expect(unread.text).not.toHaveBeenCalled();
    expect(result.current.review).toBeNull();
  });

  it('keeps only the latest of two choices read at the same time', async () => {
    const slow = deferred<string>();
    const { result } = renderHook(() => useCanvasImport(snap(1), vi.fn(), stableIds));
    let first!: Promise<void>;
    act(() => {
      first = result.current.choose({ size: 10, text: () => slow.promise });
    });
    await act(() => result.current.choose(file(JSON.stringify(BOARD))));
    await act(async () => {
      slow.resolve(JSON.stringify(OTHER));
      await first;
    });
    expect(result.current.review?.canvas).toEqual(BOARD);
  });

  it('the chooser accepts canvas and JSON files, is disabled on request and is emptied after every choice', () => {
    const onChoose = vi.fn();
    const view = render(<CanvasImportChooser disabled onChoose={onChoose} />, { wrapper });
    const input = view.container.querySelector('input[type=file]') as HTMLInputElement;
    expect(input.accept).toBe('.canvas,application/json');
    expect(input.disabled).toBe(true);
    expect((screen.getByRole('button', { name: T.importCanvas }) as HTMLButtonElement).disabled).toBe(true);
    view.rerender(<CanvasImportChooser disabled={false} onChoose={onChoose} />);
    expect(input.disabled).toBe(false);
    const chosen = new File(['{}'], 'a.canvas', { type: 'application/json' });
    const emptied = vi.fn();
    Object.defineProperty(input, 'files', { configurable: true, get: () => [chosen] });
    Object.defineProperty(input, 'value', { configurable: true, get: () => 'C:\\fakepath\\a.canvas', set: emptied });
    fireEvent.change(input);
    fireEvent.change(input);
    expect(onChoose.mock.calls).toEqual([[chosen], [chosen]]);
    expect(emptied.mock.calls).toEqual([[''], ['']]);
  });

  it('the review dialog shows the two-space JSON and the error of a failed attempt', async () => {
    const replace = vi.fn(async () => {
      throw new Error('canvas revision conflict');
    });
    function Page() {
      const importer = useCanvasImport(snap(1), replace, stableIds);
      return (
        <>
          <button type="button" onClick={() => void importer.choose(file(JSON.stringify(OTHER)))}>choose</button>
          <ImportDialog importer={importer} />
        </>
      );
    }
    render(<Page />, { wrapper });
    fireEvent.click(screen.getByRole('button', { name: 'choose' }));
    await screen.findByText(T.reviewImport);
    screen.getByText(T.importInstructions);
    expect((screen.getByLabelText(T.importPreview) as HTMLTextAreaElement).value).toBe(JSON.stringify(OTHER, null, 2));
    fireEvent.click(screen.getByRole('button', { name: T.applyImport }));
    await screen.findByText(T.importError);
    fireEvent.click(screen.getByRole('button', { name: T.cancel }));
    await waitFor(() => expect(screen.queryByText(T.reviewImport)).toBeNull());
  });
});
