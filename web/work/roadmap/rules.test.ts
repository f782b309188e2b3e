// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { arrowPath, DAY_MS, dependencyViolated, draggedDates, drawnDates, epicOrderWrites, roadmapWindow, rowAt, todayScrollLeft, toWindowPercent } from './rules';

const day = (iso: string) => Date.parse(`${iso}T00:00:00Z`);

describe('roadmap window', () => {
  it('runs from four quarters before the current one to eight after it', () => {
    const window = roadmapWindow(Date.parse('2026-05-17T15:00:00Z'));
    expect(new Date(window.startMs).toISOString()).toBe('2025-04-01T00:00:00.000Z');
    expect(new Date(window.endMs).toISOString()).toBe('2028-04-01T00:00:00.000Z');
    expect(window.quarters.map((q) => q.label)).toEqual([
      '2025 Q2', '2025 Q3', '2025 Q4', '2026 Q1', '2026 Q2', '2026 Q3', '2026 Q4', '2027 Q1', '2027 Q2', '2027 Q3', '2027 Q4', '2028 Q1',
    ]);
    expect(window.months).toHaveLength(36);
    expect(new Date(window.months[35]!).toISOString()).toBe('2028-03-01T00:00:00.000Z');
  });

  it('crosses the year back in January', () => {
    const window = roadmapWindow(Date.parse('2027-01-03T00:00:00Z'));
    expect(window.quarters[0]!.label).toBe('2026 Q1');
  });
});

describe('toWindowPercent', () => {
  const window = { startMs: day('2026-01-01'), endMs: day('2026-01-01') + 100 * DAY_MS };
  it.each([
    ['a one-day bar', '2026-01-11', '2026-01-11', { left: 10, width: 1 }],
    ['ten days', '2026-01-11T00:00:00Z', '2026-01-20T00:00:00Z', { left: 10, width: 10 }],
    ['clamped at the start', '2025-12-01', '2026-01-10', { left: 0, width: 10 }],
    ['clamped at the end', '2026-04-01', '2026-06-01', { left: 90, width: 10 }],
    ['ending before the window', '2025-11-01', '2025-12-30', null],
    ['starting at its end', '2026-04-11', '2026-05-01', null],
    ['a missing date', null, '2026-01-10', null],
    ['an invalid date', 'soon', '2026-01-10', null],
  ])('%s', (_name, start, target, place) => {
    const result = toWindowPercent(start, target, window);
    if (place === null) expect(result).toBeNull();
    else {
      expect(result!.left).toBeCloseTo(place.left, 6);
      expect(result!.width).toBeCloseTo(place.width, 6);
    }
  });

  it('has nothing to show for an empty window', () => {
    expect(toWindowPercent('2026-01-10', '2026-01-11', { startMs: 5, endMs: 5 })).toBeNull();
  });
});

describe('drags', () => {
  const start = day('2026-03-10');
  const target = day('2026-03-20');
  it.each([
    ['a move shifts both ends by whole days', 'move', 2.5 * DAY_MS, '2026-03-12', '2026-03-22'],
    ['the left edge beyond the target stops at the target day', 'start', 30 * DAY_MS, '2026-03-20', '2026-03-20'],
    ['the right edge before the start stops at the start day', 'end', -30 * DAY_MS, '2026-03-10', '2026-03-10'],
    ['the left edge earlier', 'start', -3 * DAY_MS, '2026-03-07', '2026-03-20'],
  ] as const)('%s', (_name, mode, delta, from, to) => {
    const result = draggedDates(mode, start, target, delta);
    expect([new Date(result.startMs).toISOString().slice(0, 10), new Date(result.targetMs).toISOString().slice(0, 10)]).toEqual([from, to]);
  });

  it('draws a new bar either way and keeps it inside the window', () => {
    const window = { startMs: day('2026-01-01'), endMs: day('2026-01-01') + 100 * DAY_MS };
    expect(drawnDates(500, 100, 1000, window)).toEqual({ startMs: day('2026-01-11'), targetMs: day('2026-02-20') });
    expect(drawnDates(-50, 2000, 1000, window)).toEqual({ startMs: window.startMs, targetMs: window.endMs - DAY_MS });
  });

  it('scrolls today one third in, within the timeline', () => {
    expect(todayScrollLeft(3236, 1000, 50)).toBeCloseTo(236 + 1500 - 1000 / 3, 6);
    expect(todayScrollLeft(3236, 1000, 0)).toBe(0);
    expect(todayScrollLeft(3236, 1000, 100)).toBe(2236);
  });
});

describe('epicOrderWrites', () => {
  const orders = (map: Record<string, number | null>) => (id: string) => map[id];
  it.each([
    ['between two with room: the integer half', ['a', 'x', 'b'], { a: 0, b: 1024, x: 5000 }, [{ id: 'x', order: 512 }]],
    ['first: one gap before the next', ['x', 'a', 'b'], { a: 0, b: 1024, x: 5000 }, [{ id: 'x', order: -1024 }]],
    ['last: one gap after the previous', ['a', 'b', 'x'], { a: 0, b: 1024, x: -5 }, [{ id: 'x', order: 2048 }]],
    ['alone: keeps its order', ['x'], { x: 7 }, []],
    ['alone without an order: 0', ['x'], { x: null }, [{ id: 'x', order: 0 }]],
    ['between 1,024 and 1,025: all renumbered', ['a', 'b', 'x', 'c'], { a: 0, b: 1024, c: 1025, x: 9 }, [{ id: 'x', order: 2048 }, { id: 'c', order: 3072 }]],
    ['others out of order: all renumbered', ['b', 'x', 'a'], { a: 0, b: 1024, x: 3 }, [{ id: 'b', order: 0 }, { id: 'x', order: 1024 }, { id: 'a', order: 2048 }]],
    ['another without an order: all renumbered', ['a', 'x', 'b'], { a: 0, b: null, x: 3 }, [{ id: 'x', order: 1024 }, { id: 'b', order: 2048 }]],
  ] as const)('%s', (_name, list, map, writes) => {
    expect(epicOrderWrites(list, 'x', orders(map as Record<string, number | null>))).toEqual(writes);
  });
});

describe('dependencies', () => {
  it.each([
    ['ends after the dependent starts', '2026-03-10', '2026-03-09', true],
    ['ends the day before', '2026-03-08', '2026-03-09', false],
    ['a missing date', null, '2026-03-09', false],
  ])('%s', (_name, target, start, violated) => {
    expect(dependencyViolated(target, start)).toBe(violated);
  });

  it('routes straight down when the target lies ahead, around through the gap otherwise', () => {
    expect(arrowPath(100, 28, 200, 84).d).toBe('M 100 28 H 112 V 84 H 200');
    expect(arrowPath(100, 28, 112, 84).d).toBe('M 100 28 H 112 V 84 H 112');
    const around = arrowPath(300, 28, 150, 140);
    expect(around.d).toBe('M 300 28 H 312 V 84 H 138 V 140 H 150');
    expect(around.mid).toEqual({ x: 225, y: 84 });
  });

  it('finds the epic row under the pointer', () => {
    const rows = [{ id: 'a', top: 0 }, { id: 'b', top: 90 }];
    expect([rowAt(10, rows), rowAt(56, rows), rowAt(100, rows), rowAt(146, rows)]).toEqual(['a', null, 'b', null]);
  });
});
