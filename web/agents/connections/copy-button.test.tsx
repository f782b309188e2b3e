// @vitest-environment node
import '../../app/testing/dom-in-node';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { COPIED_MS, CopyField } from './copy-button';

let writes: string[];

beforeEach(() => {
  vi.useFakeTimers();
  writes = [];
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const copied = () => screen.getByRole('button', { name: 'Copy' }).getAttribute('data-copied') === 'true';

describe('CopyField', () => {
  it.each([
    ['a clipboard that accepts', async (text: string) => void writes.push(text)],
    ['a clipboard that refuses', async (text: string) => {
      writes.push(text);
      throw new DOMException('denied', 'NotAllowedError');
    }],
  ])('with %s: writes the value and shows the check mark for 1500 ms', async (_label, writeText) => {
    vi.stubGlobal('navigator', { clipboard: { writeText } });
    render(<CopyField value="vexlor_pat_abc" label="Copy" />);
    expect(screen.getByText('vexlor_pat_abc')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Copy' }));
    await act(async () => {});
    expect(writes).toEqual(['vexlor_pat_abc']);
    expect(copied()).toBe(true);
    act(() => vi.advanceTimersByTime(COPIED_MS - 1));
    expect(copied()).toBe(true);
    act(() => vi.advanceTimersByTime(1));
    expect(copied()).toBe(false);
  });

  it('without a clipboard still shows the check mark', () => {
    vi.stubGlobal('navigator', {});
    render(<CopyField value="x" label="Copy" />);
    fireEvent.click(screen.getByRole('button', { name: 'Copy' }));
    expect(copied()).toBe(true);
  });

  it('a second click restarts the 1500 ms', () => {
    vi.stubGlobal('navigator', { clipboard: { writeText: async () => {} } });
    render(<CopyField value="x" label="Copy" />);
    fireEvent.click(screen.getByRole('button', { name: 'Copy' }));
    act(() => vi.advanceTimersByTime(1000));
    fireEvent.click(screen.getByRole('button', { name: 'Copy' }));
    act(() => vi.advanceTimersByTime(1000));
    expect(copied()).toBe(true);
    act(() => vi.advanceTimersByTime(500));
    expect(copied()).toBe(false);
  });
});
