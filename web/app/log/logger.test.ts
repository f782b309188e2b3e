// @vitest-environment node
import log from 'loglevel';
import { describe, expect, it, vi } from 'vitest';
import { createLogger, formatLogLine, resolveLogLevel } from './logger';

function recordingSink() {
  const lines: Array<[string, string]> = [];
  const sink = {
    trace: (line: string) => lines.push(['trace', line]),
    debug: (line: string) => lines.push(['debug', line]),
    info: (line: string) => lines.push(['info', line]),
    warn: (line: string) => lines.push(['warn', line]),
    error: (line: string) => lines.push(['error', line]),
  };
  return { lines, sink };
}

describe('logger', () => {
  it('writes context fields first, then the call fields, objects as JSON, then the message', () => {
    const { lines, sink } = recordingSink();
    const log = createLogger(sink).child({ feature: 'account-switch' });
    log.warn('switch failed', { attempt: 2, target: { id: 'a1', slot: 3 } });
    expect(lines).toEqual([['warn', '[feature=account-switch attempt=2 target={"id":"a1","slot":3}] switch failed']]);
  });

  it.each([
    ['[entities/work] failed to fetch issues:', '[entities/work] failed to fetch issues: [error=boom code=7]'],
    ['[features/work-write] scrum invoke failed:', '[features/work-write] scrum invoke failed: [error=boom code=7]'],
    ['[desktop] failed to open call window:', '[desktop] failed to open call window: [error=boom code=7]'],
    ['[not an area] x', '[error=boom code=7] [not an area] x'],
    ['plain message', '[error=boom code=7] plain message'],
  ])('an area prefix stays first: %s', (message, line) => {
    expect(formatLogLine(message, { error: 'boom', code: 7 })).toBe(line);
  });

  it('writes the message alone without fields, and lets call fields override the context', () => {
    expect(formatLogLine('plain', {})).toBe('plain');
    const { lines, sink } = recordingSink();
    createLogger(sink, { module: 'a' }).child({ view: 'V' }).error('x', { module: 'b' });
    expect(lines[0][1]).toBe('[module=b view=V] x');
  });

  it.each([
    [undefined, 'warn'],
    ['', 'warn'],
    ['verbose', 'warn'],
    ['INFO', 'warn'],
    ['info', 'info'],
    ['silent', 'silent'],
    ['trace', 'trace'],
  ])('build-time level %s resolves to %s', (value, expected) => {
    expect(resolveLogLevel(value)).toBe(expected);
  });

  it.each([
    ['info', 1],
    [undefined, 0],
  ])('with build-time level %s, an info line is written %i times', (value, count) => {
    const info = vi.spyOn(console, 'info').mockImplementation(() => {});
    const sink = log.getLogger(`level-${String(value)}`);
    sink.setLevel(resolveLogLevel(value), false);
    createLogger(sink, { provider: 'AccountsProvider' }).info('adopted active session into account registry');
    expect(info).toHaveBeenCalledTimes(count);
    info.mockRestore();
  });
});
