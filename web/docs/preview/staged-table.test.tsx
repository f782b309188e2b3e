import { cleanup, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { FIRST_STAGE_CELLS, StagedTable, stageEnds } from './staged-table';

afterEach(cleanup);

const grid = (rows: number, columns: number) =>
  Array.from({ length: rows }, (_, r) => Array.from({ length: columns }, (_, c) => `${r}:${c}`));
const bodyRows = () => document.querySelectorAll('[role="rowgroup"]:not(.sticky) [role="row"]');
const cellTexts = () =>
  [...bodyRows()].map((row) => [...row.querySelectorAll('[role="cell"]')].map((cell) => `${cell.textContent}@${(cell as HTMLElement).style.gridRow}|${(cell as HTMLElement).style.gridColumn}`));

describe('stageEnds', () => {
  it.each([
    ['a first stage, then later ones', 0, 100, 10, undefined, [60, 100]],
    ['after a header row', 1, 101, 10, undefined, [61, 101]],
    ['rows wider than a stage, one row each', 0, 3, 5_000, undefined, [1, 2, 3]],
    ['a merged area across a stage end, held whole', 0, 200, 10, [{ r: 55, c: 0, rows: 10, columns: 2 }], [65, 105, 145, 185, 200]],
    ['nothing', 0, 0, 10, undefined, []],
  ])('%s', (_name, start, count, width, merges, ends) => {
    expect(stageEnds(start, count, width, merges)).toEqual(ends);
  });
});

describe('StagedTable', () => {
  it('shows about a screenful of cells at once and every row in later frames', async () => {
    render(<StagedTable rows={grid(200, 50)} testId="t" />);
    expect(bodyRows()).toHaveLength(FIRST_STAGE_CELLS / 50);
    await waitFor(() => expect(bodyRows()).toHaveLength(200));
    expect(screen.getByTestId('t').querySelectorAll('[role="cell"]')).toHaveLength(200 * 50);
    expect(bodyRows()[199].lastElementChild?.textContent).toBe('199:49');
  });

  it('starts a new table from its first stage', async () => {
    const { rerender } = render(<StagedTable rows={grid(100, 50)} />);
    await waitFor(() => expect(bodyRows()).toHaveLength(100));
    rerender(<StagedTable rows={grid(100, 50).map((row) => row.map((cell) => `new ${cell}`))} />);
    expect(bodyRows()).toHaveLength(FIRST_STAGE_CELLS / 50);
    expect(document.querySelector('[role="cell"]')?.textContent).toBe('new 0:0');
  });

  it('places ragged rows on lines of their own, spans merged areas and leaves out the cells they cover', () => {
    render(<StagedTable rows={[['a'], ['b', 'c', 'd'], ['e', 'f', 'g']]} merges={[{ r: 1, c: 1, rows: 2, columns: 2 }]} />);
    expect(cellTexts()).toEqual([['a@1 / span 1|1 / span 1'], ['b@2 / span 1|1 / span 1', 'c@2 / span 2|2 / span 2'], ['e@3 / span 1|1 / span 1']]);
  });

  it('puts the header row in a group of its own and shows markup in a cell as its text', () => {
    render(<StagedTable rows={[['<form><input type="password"></form><img src="https://evil.example/p.png">'], ['x']]} header testId="t" />);
    const table = screen.getByTestId('t');
    expect(table.querySelector('form, input, img')).toBeNull();
    expect(screen.getByRole('columnheader').textContent).toContain('<form>');
    expect(cellTexts()).toEqual([['x@1 / span 1|1 / span 1']]);
  });
});
