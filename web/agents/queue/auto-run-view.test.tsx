// @vitest-environment node
import '../../app/testing/dom-in-node';
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { IntlProvider } from 'use-intl';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { AgentEvent } from '../../app/agents/native-commands';
import { getMergedCatalog } from '../../app/i18n/catalog';
import { buttonVariants } from '../../app/ui/button';
import { cn } from '../../app/ui/cn';
import desktopEn from '../../i18n/desktop/en.json';
import { autoRunReducer, initialAutoRunState, type AutoRunState } from './auto-run-model';
import { AutoRunView } from './auto-run-view';

// The box under a queue row, drawn from states folded out of the run's own events.

const Q = desktopEn.LocalAgentQueue;

afterEach(cleanup);

const fold = (events: AgentEvent[], from: AutoRunState = initialAutoRunState()) => events.reduce(autoRunReducer, from);
const update = (body: Record<string, unknown>): AgentEvent => ({ kind: 'session_update', update: body });

function show(state: AutoRunState) {
  const onRespond = vi.fn();
  const onStop = vi.fn();
  render(
    <IntlProvider locale="en" messages={getMergedCatalog('en')}>
      <AutoRunView state={state} onRespond={onRespond} onStop={onStop} />
    </IntlProvider>,
  );
  return { onRespond, onStop, box: document.querySelector('[data-slot="auto-run-view"]') as HTMLElement };
}

describe('phase line and Stop', () => {
  it.each<[string, AgentEvent[], string, boolean]>([
    ['idle', [], Q.phaseStarting, false],
    ['starting', [{ kind: 'status', status: 'starting' }], Q.phaseStarting, true],
    ['authenticating', [{ kind: 'status', status: 'authenticating' }], Q.phaseAuthenticating, true],
    ['running', [{ kind: 'status', status: 'running' }], Q.phaseRunning, true],
    ['done', [{ kind: 'result', stopReason: 'end_turn' }], Q.phaseDone, false],
    ['stopped', [{ kind: 'result', stopReason: 'cancelled' }], Q.phaseStopped, false],
    ['failed', [{ kind: 'error', message: 'boom' }], Q.phaseFailed, false],
  ])('%s', (_phase, events, text, stoppable) => {
    const { onStop, box } = show(fold(events));
    expect(box.querySelector('[data-slot="auto-run-phase"]')?.textContent).toBe(text);
    const stop = within(box).queryByRole('button', { name: Q.stop });
    expect(stop !== null).toBe(stoppable);
    if (stop) {
      fireEvent.click(stop);
      expect(onStop).toHaveBeenCalledTimes(1);
    }
  });
});

describe('errors', () => {
  it.each<[string, AgentEvent[], string[], string[]]>([
    ['another stop reason fails with it shown', [{ kind: 'result', stopReason: 'max_tokens' }], ['Stop reason: max_tokens'], []],
    ['a finished run shows no stop reason', [{ kind: 'result', stopReason: 'end_turn' }], [], ['Stop reason: end_turn']],
    ['an error event shows its message', [{ kind: 'error', message: 'ACP session failed: boom' }], ['ACP session failed: boom'], []],
    ['an error event without one', [{ kind: 'error' }], ['agent run failed'], []],
  ])('%s', (_label, events, shown, absent) => {
    show(fold(events));
    for (const text of shown) expect(screen.getByText(text)).toBeTruthy();
    for (const text of absent) expect(screen.queryByText(text)).toBeNull();
  });

  it('a refused clone reads as the developer-role text', () => {
    show({ ...initialAutoRunState(), phase: 'failed', error: 'repo_clone_forbidden' });
    expect(screen.getByText(Q.repoCloneForbidden)).toBeTruthy();
    expect(screen.queryByText('repo_clone_forbidden')).toBeNull();
  });
});

it('plan and timeline: glyphs, struck-through completed entries, thoughts apart, a tool call with its first location', () => {
  const state = fold([
    update({
      sessionUpdate: 'plan',
      entries: [
        { content: 'Read the code', priority: 'high', status: 'completed' },
        { content: 'Change it', priority: 'high', status: 'in_progress' },
        { content: 'Test it', priority: 'low', status: 'pending' },
      ],
    }),
    update({ sessionUpdate: 'agent_thought_chunk', content: { type: 'text', text: 'Thinking' } }),
    update({ sessionUpdate: 'agent_message_chunk', content: { type: 'text', text: 'On it' } }),
    update({ sessionUpdate: 'tool_call', toolCallId: 't1', title: 'Edit', status: 'failed', locations: [{ path: '/w/a.ts' }, { path: '/w/b.ts' }] }),
    update({ sessionUpdate: 'tool_call', toolCallId: 't2', title: 'Run tests' }),
  ]);
  const { box } = show(state);
  const plan = [...box.querySelectorAll('[data-slot="auto-run-plan"] li')];
  expect(plan.map((line) => line.textContent)).toEqual(['\u2713 Read the code', '\u25b8 Change it', '\u00b7 Test it']);
  expect(plan.map((line) => line.classList.contains('line-through'))).toEqual([true, false, false]);
  const timeline = box.querySelector('[data-slot="auto-run-timeline"]') as HTMLElement;
  expect([...timeline.children].map((item) => item.textContent)).toEqual(['Thinking', 'On it', '\u2717 Edit \u2014 /w/a.ts', '\u00b7 Run tests']);
  expect(timeline.children[0].classList.contains('italic')).toBe(true);
  expect(timeline.children[1].classList.contains('italic')).toBe(false);
  expect(timeline.children[2].classList.contains('text-destructive')).toBe(true);
  expect(timeline.children[3].classList.contains('text-destructive')).toBe(false);
});

it('the first open question with the count of the others; each option answers it, styled by its kind', () => {
  const options = [
    { optionId: 'a1', name: 'Allow', kind: 'allow_once' },
    { optionId: 'a2', name: 'Always', kind: 'allow_always' },
    { optionId: 'r1', name: 'Reject', kind: 'reject_once' },
  ];
  const state = fold([
    { kind: 'permission_request', id: 'pr-1', title: 'Edit README.md', toolCallId: null, options },
    { kind: 'permission_request', id: 'pr-2', title: 'Run npm test', toolCallId: null, options },
    { kind: 'permission_request', id: 'pr-3', title: 'Write a.ts', toolCallId: null, options },
  ]);
  const { onRespond } = show(state);
  expect(screen.getByText('Permission requested: Edit README.md (+2)')).toBeTruthy();
  const classes = (variant: 'default' | 'outline' | 'ghost') => cn(buttonVariants({ variant, size: 'sm' }));
  expect(screen.getByRole('button', { name: 'Allow' }).className).toBe(classes('default'));
  expect(screen.getByRole('button', { name: 'Always' }).className).toBe(classes('outline'));
  expect(screen.getByRole('button', { name: 'Reject' }).className).toBe(classes('ghost'));
  fireEvent.click(screen.getByRole('button', { name: 'Always' }));
  expect(onRespond).toHaveBeenCalledWith('pr-1', 'a2');
});
