import { cleanup, render, screen, within } from '@testing-library/react';
import { IntlProvider } from 'use-intl';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import type { CanvasDocument } from '../../app/canvas/format';
import type { CanvasSnapshot } from '../../app/canvas/service';
import en from '../../i18n/web/en.json';
import { seedCanvasDoc } from '../model';
import type { CanvasStorage } from '../storage';
import type { CanvasSessionView } from '../use-canvas-session';
import { CanvasEditor } from './CanvasEditor';

// The editor page's header over a session in each of its states: whatever the save and Git status
// say, they stay on the header's one line and the board below neither moves nor mounts again.

const session = vi.hoisted(() => ({ current: null as unknown as CanvasSessionView }));
vi.mock('../use-canvas-session', () => ({ useCanvasSession: () => session.current }));
vi.mock('../cursors', () => ({ useCanvasCursors: () => ({ peers: [], publish: () => undefined }) }));

beforeAll(() => {
  globalThis.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  } as unknown as typeof ResizeObserver;
});
afterEach(cleanup);

const T = en.Canvas;
const BOARD: CanvasDocument = { nodes: [{ id: 'a', type: 'text', text: 'Plan', x: 0, y: 0, width: 160, height: 80 }], edges: [] };
const doc = new Y.Doc();
seedCanvasDoc(doc, BOARD);

const snapshot = (extra: Partial<CanvasSnapshot>): CanvasSnapshot => ({
  id: 'doc-1', path: 'docs/plan.canvas', state: 'AA==', generation: 0, revision: 3, canvas: BOARD, ...extra,
});

function view(extra: Partial<CanvasSessionView>): CanvasSessionView {
  const later = async () => undefined;
  return {
    doc, canvas: BOARD, status: 'saved', error: null, syncError: null, deleted: false, snapshot: snapshot({ gitStatus: 'synced' }),
    presence: null, peerSelections: [], selectNode: () => undefined, relocatedPath: null, retry: () => undefined,
    checkpointAttention: false, retryCheckpoint: later, flushForMigration: later, close: later, replace: later, resolveConflict: later,
    ...extra,
  };
}

const editor = () => (
  <IntlProvider locale="en" messages={en} timeZone="UTC">
    <div style={{ height: 800 }}>
      <CanvasEditor userId="u1" storage={{} as CanvasStorage} projectId="p1" repositoryId="r1" path="docs/plan.canvas" onClose={() => undefined} />
    </div>
  </IntlProvider>
);

/** What the header shows, and the board's own container: the only thing below it. */
function layout() {
  const root = document.querySelector('[data-slot="canvas-editor"]') as HTMLElement;
  const header = root.querySelector('[data-slot="canvas-editor-header"]') as HTMLElement;
  const cards = root.querySelector('[data-card-id="a"]') as HTMLElement;
  const children = [...root.children];
  return { root, header, board: children.find((child) => child.contains(cards)), children };
}

describe('the canvas editor header', () => {
  const states: [string, Partial<CanvasSessionView>, string[]][] = [
    ['saved and synced', {}, [T.saved, T.gitSynced]],
    ['saving', { status: 'pending' }, [T.saving, T.gitPending]],
    ['saved, Git pending', { snapshot: snapshot({ gitStatus: 'pending' }) }, [T.saved, T.gitPending]],
    ['a Git conflict', { snapshot: snapshot({ gitStatus: 'conflict', conflict: { revision: 4, remoteSha: 'b0b', theirs: '{}' } }) }, [T.gitConflict, T.reviewConflict]],
    ['not saved', { status: 'error' }, [T.saveError, T.gitPending, T.retry]],
    ['disconnected, with others here', { syncError: new Error('offline'), presence: 2 }, [T.disconnected, T.retry, '2 participants']],
    ['Git sync not verified', { checkpointAttention: true }, [T.saved]],
  ];

  it.each(states)('keeps %s on its one line above the unmoved board', (_name, state, shown) => {
    session.current = view({});
    const { rerender } = render(editor());
    const before = layout();
    expect(before.board).toBeTruthy();
    expect(before.children.slice(0, 2)).toEqual([before.header, before.board]);
    expect(before.header.className.split(' ')).toEqual(expect.arrayContaining(['flex-nowrap', 'whitespace-nowrap', 'overflow-hidden']));

    session.current = view(state);
    rerender(editor());
    const after = layout();
    // The same board element in the same place: nothing came between the header and the board.
    expect(after.board).toBe(before.board);
    expect(after.children).toEqual(before.children);
    for (const text of shown) expect(within(after.header).getByText(text)).toBeTruthy();

    // What is not a status floats over the board rather than pushing it down.
    if (state.checkpointAttention) expect(within(after.board as HTMLElement).getByRole('alert').textContent).toContain(T.checkpointAttention);
    else expect(screen.queryAllByRole('alert')).toEqual([]);
  });
});
