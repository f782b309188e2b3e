import { act, renderHook, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { estimateTextWidth } from '../pptx/render';
import { createPptxEditorSession } from '../pptx/session';
import { SLIDE1, SLIDE2, SLIDE3, buildDeck } from '../pptx/testing/deck';
import { usePptxSession } from './pptx-session';

const open = (bytes: Uint8Array) => createPptxEditorSession(bytes, { lazy: true, measure: estimateTextWidth });

describe('usePptxSession', () => {
  it('shows the first slide alone, then adds the others one at a time', async () => {
    // The background rendering waits after each slide until the test lets it go on, so each step
    // is seen whatever the machine's speed.
    const steps: Array<() => void> = [];
    const loader = async (bytes: Uint8Array) => {
      const session = await open(bytes);
      const renderSlides = session.renderSlides.bind(session);
      session.renderSlides = async function* () {
        for await (const slide of renderSlides()) {
          yield slide;
          await new Promise<void>((next) => steps.push(next));
        }
      };
      return session;
    };
    const bytes = buildDeck();
    const { result } = renderHook(() => usePptxSession(bytes, loader));
    await waitFor(() => expect(steps).toHaveLength(1));
    expect(result.current.status).toBe('ready');
    expect(result.current.slides.map((slide) => slide.slideNumber)).toEqual([1]);
    expect(result.current.slideCount).toBe(3);
    expect(result.current.shapes.map((shape) => shape.id)).toEqual(['2']);
    for (const shown of [[1, 2], [1, 2, 3]]) {
      act(() => steps.shift()!());
      await waitFor(() => expect(result.current.slides.map((slide) => slide.slideNumber)).toEqual(shown));
    }
    expect(result.current.dirty).toBe(false);
  });

  it('stops the background rendering at the first edit and then shows every slide from the session', async () => {
    const slides = Array.from({ length: 30 }, (_, index) => [SLIDE1, SLIDE2, SLIDE3][index % 3]);
    const bytes = buildDeck({ slides });
    const { result } = renderHook(() => usePptxSession(bytes, open));
    await waitFor(() => expect(result.current.status).toBe('ready'));
    await act(() => result.current.addTextBoxToCurrentSlide());
    expect(result.current.slides).toHaveLength(30);
    expect(result.current.dirty).toBe(true);
    expect(result.current.selectedKey).toBe(['ppt/slides/slide1.xml', '6', ''].join('\u0000'));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(result.current.slides.map((slide) => slide.slideNumber)).toEqual(Array.from({ length: 30 }, (_, index) => index + 1));
    await act(() => result.current.undo());
    expect(result.current.dirty).toBe(false);
  });

  it.each([
    ['save, undo, a different edit', 50, ['edit', 'save', 'undo', 'edit']],
    ['an edit after saving at the undo limit', 2, ['edit', 'edit', 'save', 'edit']],
    ['save, then undo', 50, ['edit', 'save', 'undo']],
  ])('counts "%s" as unsaved', async (_name, maxUndoDepth, steps) => {
    const bytes = buildDeck({ slides: [SLIDE1] });
    const loader = (data: Uint8Array) => createPptxEditorSession(data, { lazy: true, measure: estimateTextWidth, maxUndoDepth });
    const { result } = renderHook(() => usePptxSession(bytes, loader));
    await waitFor(() => expect(result.current.status).toBe('ready'));
    let edits = 0;
    for (const step of steps) {
      if (step === 'edit') {
        const text = `edit ${++edits}`;
        await act(() => result.current.applyCommand({ kind: 'replaceTextRunPlainText', handle: { partPath: 'ppt/slides/slide1.xml', nodeId: '5', orderingSlot: 0 }, text }));
      } else if (step === 'undo') {
        await act(() => result.current.undo());
      } else {
        await act(async () => {
          expect(await result.current.savePptx()).toBeDefined();
          result.current.markSaved();
        });
        expect(result.current.dirty).toBe(false);
      }
    }
    expect(result.current.dirty).toBe(true);
  });

  it('reads as saved again after undo and redo return to the saved state', async () => {
    const bytes = buildDeck({ slides: [SLIDE1] });
    const { result } = renderHook(() => usePptxSession(bytes, open));
    await waitFor(() => expect(result.current.status).toBe('ready'));
    await act(() => result.current.addTextBoxToCurrentSlide());
    await act(async () => {
      await result.current.savePptx();
      result.current.markSaved();
    });
    await act(() => result.current.undo());
    expect(result.current.dirty).toBe(true);
    await act(() => result.current.redo());
    expect(result.current.dirty).toBe(false);
  });

  it('shows a failed command as the operation error and keeps the state', async () => {
    const bytes = buildDeck({ slides: [SLIDE1] });
    const { result } = renderHook(() => usePptxSession(bytes, open));
    await waitFor(() => expect(result.current.status).toBe('ready'));
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await act(() => result.current.applyCommand({ kind: 'deleteShape', handle: { partPath: 'ppt/slides/slide1.xml', nodeId: '99' } }));
    expect(result.current.operationError).toBe('pptx edit: shape not found (id=99 in ppt/slides/slide1.xml)');
    expect(result.current.busy).toBe(false);
    expect(result.current.history.undoDepth).toBe(0);
    // With one slide, deleting it is not offered.
    await act(() => result.current.deleteCurrentSlide());
    expect(result.current.slideCount).toBe(1);
    vi.restoreAllMocks();
  });

  it('drops a load that finishes after the bytes changed', async () => {
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const first = buildDeck({ slides: [SLIDE1, SLIDE2] });
    const second = buildDeck({ slides: [SLIDE3] });
    const loader = async (bytes: Uint8Array) => {
      if (bytes.length === first.length) await gate;
      return open(bytes);
    };
    const { result, rerender } = renderHook(({ bytes }) => usePptxSession(bytes, loader), { initialProps: { bytes: first } });
    rerender({ bytes: second });
    await waitFor(() => expect(result.current.status).toBe('ready'));
    release();
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(result.current.slideCount).toBe(1);
    expect(result.current.slides[0].svg).toContain('日本語');
  });
});
