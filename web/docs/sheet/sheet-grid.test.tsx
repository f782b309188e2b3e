import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Grid } from '../../app/sheets';
import { TranslationsProvider } from '../../app/i18n/translations-provider';
import { SheetGrid } from './SheetGrid';

// The grid in a measured box: jsdom lays nothing out, so the scrolling area reports a fixed size.

const BOX = { width: 700, height: 308 };
const saved: PropertyDescriptor[] = [];
beforeAll(() => {
  for (const [name, value] of [['clientWidth', BOX.width], ['clientHeight', BOX.height]] as const) {
    saved.push(Object.getOwnPropertyDescriptor(Element.prototype, name)!);
    Object.defineProperty(Element.prototype, name, { configurable: true, get: () => value });
  }
});
afterAll(() => {
  Object.defineProperty(Element.prototype, 'clientWidth', saved[0]);
  Object.defineProperty(Element.prototype, 'clientHeight', saved[1]);
});
afterEach(cleanup);

const big = (): Grid => Array.from({ length: 200 }, (_, r) => Array.from({ length: 30 }, (_, c) => `${r}.${c}`));
let latest: Grid = [];
function Edited() {
  const [rows, setRows] = useState(big);
  latest = rows;
  return <SheetGrid rows={rows} onRowsChange={setRows} />;
}
const mount = () =>
  render(
    <TranslationsProvider>
      <Edited />
    </TranslationsProvider>,
  );
const cell = (ref: string) => screen.queryByLabelText(`Cell ${ref}`) as HTMLInputElement | null;
const frame = () => act(() => new Promise<void>((resolve) => requestAnimationFrame(() => resolve())));

async function scrollTo(left: number, top: number) {
  const grid = screen.getByTestId('sheet-grid');
  grid.scrollLeft = left;
  grid.scrollTop = top;
  fireEvent.scroll(grid);
  await frame();
}

describe('SheetGrid on a large sheet', () => {
  it('renders the cells in view and follows scrolling', async () => {
    mount();
    expect(cell('A1')?.value).toBe('0.0');
    expect(cell('C100')).toBeNull();
    expect(screen.getAllByRole('gridcell').length).toBeLessThan(200);
    await scrollTo(2 * 132, 99 * 28);
    expect(cell('C100')?.value).toBe('99.2');
    expect(cell('A1')).toBeNull();
    // The header and number column still name what is shown.
    expect(screen.getAllByRole('columnheader').map((h) => h.querySelector('span')?.textContent)).toContain('C');
    expect(screen.getAllByRole('rowheader').map((h) => h.querySelector('span')?.textContent)).toContain('100');
  });

  it('keeps the field being edited while it is scrolled out of view', async () => {
    mount();
    const a1 = cell('A1')!;
    act(() => a1.focus());
    await scrollTo(0, 150 * 28);
    expect(cell('A1')).toBe(a1);
    expect(document.activeElement).toBe(a1);
    fireEvent.change(a1, { target: { value: 'typed' } });
    expect(latest[0][0]).toBe('typed');
    expect(cell('A1')?.value).toBe('typed');
  });

  it('Tab moves to the next cell even when it was not rendered yet, and wraps to the next row', async () => {
    mount();
    // The view shows five columns and two more are kept: H is not rendered until Tab reaches it.
    expect(cell('H1')).toBeNull();
    act(() => cell('G1')!.focus());
    fireEvent.keyDown(cell('G1')!, { key: 'Tab' });
    expect(document.activeElement).toBe(cell('H1'));
    // The last column is the empty one after the data (AE): Tab from there goes on to the next row.
    await scrollTo(30 * 132, 0);
    act(() => cell('AE1')!.focus());
    fireEvent.keyDown(cell('AE1')!, { key: 'Tab' });
    expect(document.activeElement).toBe(cell('A2'));
    fireEvent.keyDown(cell('A2')!, { key: 'Tab', shiftKey: true });
    expect(document.activeElement).toBe(cell('AE1'));
  });
});
