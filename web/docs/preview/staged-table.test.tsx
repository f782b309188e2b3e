import { cleanup, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { FIRST_STAGE_CELLS, StagedTable } from './staged-table';

afterEach(cleanup);

const grid = (rows: number, columns: number) =>
  Array.from({ length: rows }, (_, r) => Array.from({ length: columns }, (_, c) => `${r}:${c}`));

describe('StagedTable', () => {
  it('shows about a screenful of cells at once and every row in later frames', async () => {
    const rows = grid(200, 50);
    render(<StagedTable rows={rows} testId="t" />);
    const first = document.querySelectorAll('tbody tr').length;
    expect(first).toBe(FIRST_STAGE_CELLS / 50);
    await waitFor(() => expect(document.querySelectorAll('tbody tr')).toHaveLength(200));
    expect(document.querySelector('tbody tr:last-child td:last-child')?.textContent).toBe('199:49');
  });

  it('starts a new table from its first stage', async () => {
    const { rerender } = render(<StagedTable rows={grid(100, 50)} />);
    await waitFor(() => expect(document.querySelectorAll('tbody tr')).toHaveLength(100));
    rerender(<StagedTable rows={grid(100, 50).map((row) => row.map((cell) => `new ${cell}`))} />);
    expect(document.querySelectorAll('tbody tr').length).toBe(FIRST_STAGE_CELLS / 50);
    expect(document.querySelector('tbody td')?.textContent).toBe('new 0:0');
  });

  it('spans merged areas from their first cell and leaves out the cells they cover', () => {
    render(<StagedTable rows={grid(3, 3)} merges={[{ r: 0, c: 1, rows: 2, columns: 2 }]} />);
    const cells = [...document.querySelectorAll('tr')].map((tr) =>
      [...tr.querySelectorAll('td')].map((td) => `${td.textContent}/${td.rowSpan}x${td.colSpan}`),
    );
    expect(cells).toEqual([['0:0/1x1', '0:1/2x2'], ['1:0/1x1'], ['2:0/1x1', '2:1/1x1', '2:2/1x1']]);
  });

  it('shows markup in a cell as its text', () => {
    render(<StagedTable rows={[['<form><input type="password"></form><img src="https://evil.example/p.png">']]} header testId="t" />);
    const table = screen.getByTestId('t');
    expect(table.querySelector('form, input, img')).toBeNull();
    expect(screen.getByRole('columnheader').textContent).toContain('<form>');
  });
});
