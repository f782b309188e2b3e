// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { AgentEvent } from '../../app/agents/native-commands';
import {
  TIMELINE_BLOCK,
  autoRunReducer,
  initialAutoRunState,
  statusGlyph,
  timelineItems,
  withoutPermission,
  type AutoRunState,
} from './auto-run-model';

const fold = (events: AgentEvent[], from: AutoRunState = initialAutoRunState()) => events.reduce(autoRunReducer, from);
const update = (fields: Record<string, unknown>): AgentEvent => ({ kind: 'session_update', update: fields });
const chunk = (text: string, sessionUpdate = 'agent_message_chunk'): AgentEvent => update({ sessionUpdate, content: { type: 'text', text } });
const thought = (text: string) => chunk(text, 'agent_thought_chunk');
const permission = (id: string, title = 'Edit file'): AgentEvent => ({
  kind: 'permission_request',
  id,
  title,
  toolCallId: 't1',
  options: [
    { optionId: 'allow', name: 'Allow', kind: 'allow_once' },
    { optionId: 'bad', name: 7, kind: 'reject_once' },
  ],
});

describe('autoRunReducer: phases', () => {
  it.each([
    ['running', 'running'],
    ['authenticating', 'authenticating'],
    ['starting', 'starting'],
    ['anything else', 'starting'],
  ])('status "%s" gives %s', (status, phase) => {
    expect(fold([{ kind: 'status', status }]).phase).toBe(phase);
  });

  it.each<[string, AgentEvent[], string, string | null]>([
    ['result end_turn then exit', [{ kind: 'status', status: 'running' }, { kind: 'result', stopReason: 'end_turn' }, { kind: 'exit', code: 1, stopped: true }], 'done', 'end_turn'],
    ['result without a reason counts as end_turn', [{ kind: 'result' }], 'done', 'end_turn'],
    ['result cancelled', [{ kind: 'result', stopReason: 'cancelled' }], 'stopped', 'cancelled'],
    ['result max_tokens', [{ kind: 'result', stopReason: 'max_tokens' }, { kind: 'exit', code: 0, stopped: false }], 'failed', 'max_tokens'],
    ['exit stopped without a result', [{ kind: 'status', status: 'running' }, { kind: 'exit', stopped: true, code: null }], 'stopped', null],
    ['exit with a non-zero code', [{ kind: 'status', status: 'running' }, { kind: 'exit', stopped: false, code: 2 }], 'failed', null],
    ['exit without result, not stopped, code null', [{ kind: 'status', status: 'running' }, { kind: 'exit', stopped: false, code: null }], 'done', null],
    ['exit after an error keeps failed', [{ kind: 'error', message: 'boom' }, { kind: 'exit', stopped: true, code: 0 }], 'failed', null],
  ])('%s', (_label, events, phase, stopReason) => {
    const state = fold(events);
    expect(state.phase).toBe(phase);
    expect(state.stopReason).toBe(stopReason);
  });

  it('error takes its message, or "agent run failed"', () => {
    expect(fold([{ kind: 'error', message: 'rate limited' }]).error).toBe('rate limited');
    expect(fold([{ kind: 'error', message: { text: 'x' } }]).error).toBe('agent run failed');
  });

  it('config_error and unknown kinds change nothing', () => {
    const state = fold([chunk('hi')]);
    expect(autoRunReducer(state, { kind: 'config_error', message: 'no' })).toBe(state);
    expect(autoRunReducer(state, { kind: 'mystery' })).toBe(state);
    expect(autoRunReducer(state, { kind: 'session_update', update: 'text' })).toBe(state);
    expect(autoRunReducer(state, update({ sessionUpdate: 'usage_update' }))).toBe(state);
  });
});

describe('autoRunReducer: timeline', () => {
  it('joins consecutive chunks of one kind and splits at a change of kind', () => {
    expect(timelineItems(fold([chunk('Hel'), chunk('lo')]).timeline)).toEqual([{ id: 0, type: 'message', text: 'Hello' }]);
    const split = fold([chunk('a'), thought('thinking'), chunk('b')]);
    expect(timelineItems(split.timeline)).toEqual([
      { id: 0, type: 'message', text: 'a' },
      { id: 1, type: 'thought', text: 'thinking' },
      { id: 2, type: 'message', text: 'b' },
    ]);
    expect(split.nextItemId).toBe(3);
  });

  it.each([
    ['an image', { type: 'image', data: 'x' }],
    ['a text without text', { type: 'text' }],
    ['no content', undefined],
  ])('ignores a chunk whose content is %s', (_label, content) => {
    const state = fold([chunk('a')]);
    expect(autoRunReducer(state, update({ sessionUpdate: 'agent_message_chunk', content }))).toBe(state);
  });

  it('adds a tool call with its fields and updates it in place by its id', () => {
    const state = fold([
      update({ sessionUpdate: 'tool_call', toolCallId: 't1', title: 'Read a.ts', kind: 'read', status: 'in_progress', locations: [{ path: '/w/a.ts' }, { line: 3 }] }),
      chunk('between'),
      update({ sessionUpdate: 'tool_call_update', toolCallId: 't1', status: 'completed', title: 42 }),
    ]);
    expect(timelineItems(state.timeline)).toEqual([
      { id: 0, type: 'tool_call', toolCallId: 't1', title: 'Read a.ts', kind: 'read', status: 'completed', locations: ['/w/a.ts'] },
      { id: 1, type: 'message', text: 'between' },
    ]);
  });

  it('an update for an unknown tool call appends one titled with its id, kind "other", status "pending"', () => {
    const state = fold([update({ sessionUpdate: 'tool_call_update', toolCallId: 'x9' })]);
    expect(timelineItems(state.timeline)).toEqual([{ id: 0, type: 'tool_call', toolCallId: 'x9', title: 'x9', kind: 'other', status: 'pending', locations: [] }]);
    expect(autoRunReducer(state, update({ sessionUpdate: 'tool_call', title: 'no id' }))).toBe(state);
  });

  it('keeps order and in-place updates across many blocks', () => {
    const events: AgentEvent[] = [];
    const count = TIMELINE_BLOCK * 3 + 5;
    for (let i = 0; i < count; i += 1) {
      events.push(update({ sessionUpdate: 'tool_call', toolCallId: `t${i}`, title: `tool ${i}` }));
    }
    events.push(update({ sessionUpdate: 'tool_call_update', toolCallId: 't3', status: 'failed' }));
    events.push(update({ sessionUpdate: 'tool_call_update', toolCallId: `t${count - 1}`, status: 'completed' }));
    events.push(chunk('end'), chunk('!'));
    const before = fold(events.slice(0, count));
    const state = fold(events.slice(count), before);
    const items = timelineItems(state.timeline);
    expect(items.map((item) => item.id)).toEqual([...Array(count + 1).keys()]);
    expect(items[3]).toMatchObject({ toolCallId: 't3', status: 'failed' });
    expect(items[count - 1]).toMatchObject({ status: 'completed' });
    expect(items[count]).toEqual({ id: count, type: 'message', text: 'end!' });
    // The earlier state is untouched.
    expect(timelineItems(before.timeline)[3]).toMatchObject({ status: 'pending' });
    expect(state.timeline.length).toBe(count + 1);
  });

  it('plan keeps only entries whose three fields are strings', () => {
    const state = fold([
      update({
        sessionUpdate: 'plan',
        entries: [
          { content: 'Read', priority: 'high', status: 'completed' },
          { content: 'Write', priority: 1, status: 'pending' },
          { content: 'Test', priority: 'low', status: 'in_progress', extra: true },
        ],
      }),
    ]);
    expect(state.plan).toEqual([
      { content: 'Read', priority: 'high', status: 'completed' },
      { content: 'Test', priority: 'low', status: 'in_progress' },
    ]);
  });

  it('reads configuration options from the event and from an update, flattening groups', () => {
    const configOptions = [{ id: 'model', name: 'Model', currentValue: 'a', options: [{ value: 'a', name: 'A' }, { options: [{ value: 'b', name: 'B' }] }] }, { id: 'bad' }];
    const expected = [{ id: 'model', name: 'Model', currentValue: 'a', values: [{ value: 'a', name: 'A' }, { value: 'b', name: 'B' }] }];
    expect(fold([{ kind: 'config_options', configOptions }]).configOptions).toEqual(expected);
    expect(fold([update({ sessionUpdate: 'config_option_update', configOptions })]).configOptions).toEqual(expected);
  });
});

describe('autoRunReducer: permissions', () => {
  it('appends a request once, keeps only well-formed options, ignores one without a title', () => {
    const state = fold([permission('p1'), permission('p1', 'again'), { kind: 'permission_request', id: 'p2' }, permission('p3', 'Run tests')]);
    expect(state.pendingPermissions).toEqual([
      { id: 'p1', title: 'Edit file', toolCallId: 't1', options: [{ optionId: 'allow', name: 'Allow', kind: 'allow_once' }] },
      { id: 'p3', title: 'Run tests', toolCallId: 't1', options: [{ optionId: 'allow', name: 'Allow', kind: 'allow_once' }] },
    ]);
    expect(withoutPermission(state, 'p1').pendingPermissions.map((request) => request.id)).toEqual(['p3']);
  });

  it.each<[string, AgentEvent]>([
    ['result', { kind: 'result', stopReason: 'end_turn' }],
    ['error', { kind: 'error', message: 'x' }],
    ['exit', { kind: 'exit', stopped: false, code: 0 }],
  ])('%s empties the pending requests', (_label, event) => {
    expect(fold([permission('p1'), event]).pendingPermissions).toEqual([]);
  });

  it('exit after a terminal phase only empties the requests', () => {
    const done = fold([{ kind: 'result', stopReason: 'end_turn' }, permission('late')]);
    const after = autoRunReducer(done, { kind: 'exit', stopped: true, code: 3 });
    expect(after).toEqual({ ...done, pendingPermissions: [] });
  });
});

it.each([
  ['completed', '\u2713'],
  ['failed', '\u2717'],
  ['in_progress', '\u25b8'],
  ['pending', '\u00b7'],
])('status glyph of %s', (status, glyph) => expect(statusGlyph(status)).toBe(glyph));
