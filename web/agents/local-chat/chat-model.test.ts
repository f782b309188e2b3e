// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { AgentEvent } from '../../app/agents/native-commands';
import {
  applyChatSessionUpdate,
  buildLocalChatPrompt,
  displayPhase,
  initialLocalChatState,
  localAgentChatReducer,
  readConfigOptions,
  readPermissionRequest,
  toolNameOf,
  type LocalChatState,
} from './chat-model';

const fold = (events: AgentEvent[], from: LocalChatState = initialLocalChatState()) => events.reduce(localAgentChatReducer, from);
const update = (value: Record<string, unknown>): AgentEvent => ({ kind: 'session_update', update: value });
const chunk = (text: string, sessionUpdate = 'agent_message_chunk') => update({ sessionUpdate, content: { type: 'text', text } });
const tool = (sessionUpdate: string, toolCallId: string, extra: Record<string, unknown> = {}) => update({ sessionUpdate, toolCallId, ...extra });
const permission = (id: string, title: unknown = 'Bash') => ({ kind: 'permission_request', id, title, toolCallId: 't1', options: [{ optionId: 'allow', name: 'Allow', kind: 'allow_once' }] });
const withUser = (text: string): LocalChatState => ({ ...initialLocalChatState(), items: [{ kind: 'user', text }] });

describe('localAgentChatReducer over a conversation', () => {
  it.each([
    ['two message chunks make one reply', [chunk('Hel'), chunk('lo')], [{ kind: 'response', id: 'msg-0', text: 'Hello' }]],
    [
      'a thought between two chunks gives three items',
      [chunk('a'), chunk('think', 'agent_thought_chunk'), chunk('b')],
      [{ kind: 'response', id: 'msg-0', text: 'a' }, { kind: 'thought', id: 'msg-1', text: 'think' }, { kind: 'response', id: 'msg-2', text: 'b' }],
    ],
    ['content other than text changes nothing', [update({ sessionUpdate: 'agent_message_chunk', content: { type: 'image', data: 'x' } })], []],
    [
      'a tool call keeps one item whose detail follows the latest title; an untitled update keeps it',
      [tool('tool_call', 't1', { title: 'ls', kind: 'execute' }), tool('tool_call_update', 't1', { title: 'ls -la' }), tool('tool_call_update', 't1', {})],
      [{ kind: 'action', id: 'tool-t1', toolName: 'bash', detail: 'ls -la' }],
    ],
    [
      'an update for an unknown tool call appends a new item, and chunks after it start a new reply',
      [chunk('x'), tool('tool_call_update', 't9', { kind: 'fetch' }), chunk('y')],
      [{ kind: 'response', id: 'msg-0', text: 'x' }, { kind: 'action', id: 'tool-t9', toolName: 'unknown' }, { kind: 'response', id: 'msg-2', text: 'y' }],
    ],
    ['a tool call without a string identifier is ignored', [tool('tool_call', 7 as unknown as string, { title: 'x' })], []],
    ['a turn ending at its end or by cancellation adds nothing', [{ kind: 'result', stopReason: 'end_turn' }, { kind: 'result', stopReason: 'cancelled' }], []],
    ['a turn ending for another reason adds an error item', [chunk('a'), { kind: 'result', stopReason: 'max_tokens' }], [{ kind: 'response', id: 'msg-0', text: 'a' }, { kind: 'error', id: 'msg-1', text: 'max_tokens' }]],
    ['a session update that is not an object is ignored', [{ kind: 'session_update', update: 'chunk' }, { kind: 'mystery' }], []],
  ])('%s', (_what, events, items) => {
    expect(fold(events as AgentEvent[]).items).toEqual(items);
  });

  it('a user message between two replies separates them', () => {
    const state = fold([chunk('b')], { ...fold([chunk('a')]), items: [...fold([chunk('a')]).items, { kind: 'user', text: 'more' }] });
    expect(state.items.map((item) => [item.kind, item.text])).toEqual([['response', 'a'], ['user', 'more'], ['response', 'b']]);
  });

  it.each([
    ['starting', { kind: 'status', status: 'starting' }, 'idle', 'starting'],
    ['authenticating', { kind: 'status', status: 'authenticating' }, 'running', 'starting'],
    ['running', { kind: 'status', status: 'running' }, 'starting', 'running'],
    ['a result', { kind: 'result', stopReason: 'end_turn' }, 'running', 'awaitingInput'],
    ['a result without a reason', { kind: 'result' }, 'running', 'awaitingInput'],
    ['an error', { kind: 'error', message: 'boom' }, 'running', 'error'],
    ['an exit after success', { kind: 'exit', stopped: false, code: null }, 'awaitingInput', 'done'],
    ['an exit after an error', { kind: 'exit', stopped: false, code: null }, 'error', 'error'],
    ['a config error', { kind: 'config_error', message: 'no' }, 'running', 'running'],
  ] as const)('phase after %s', (_what, event, from, to) => {
    expect(localAgentChatReducer({ ...initialLocalChatState(), phase: from }, event).phase).toBe(to);
  });

  it.each([
    ['an error with its message', { kind: 'error', message: 'ACP session failed: x' }, 'ACP session failed: x'],
    ['an error without one', { kind: 'error' }, 'agent session failed'],
    ['a config error with its message', { kind: 'config_error', message: 'bad model' }, 'bad model'],
    ['a config error without one', { kind: 'config_error', message: 3 }, 'failed to update the agent config'],
  ])('error text of %s', (_what, event, text) => {
    expect(localAgentChatReducer(initialLocalChatState(), event).errorMessage).toBe(text);
  });

  it('keeps each pending permission once, ignores unreadable ones, and empties them at a result, an error and an exit', () => {
    const pending = fold([permission('pr-1') as AgentEvent, permission('pr-1') as AgentEvent, permission('pr-2', 4) as AgentEvent, permission('pr-3') as AgentEvent]);
    expect(pending.pendingPermissions.map((request) => request.id)).toEqual(['pr-1', 'pr-3']);
    for (const event of [{ kind: 'result', stopReason: 'end_turn' }, { kind: 'error' }, { kind: 'exit', stopped: true, code: null }]) {
      expect(localAgentChatReducer(pending, event).pendingPermissions).toEqual([]);
    }
  });

  it('takes configuration options from both the event and the session update', () => {
    const options = [{ id: 'model', name: 'Model', currentValue: 'a', options: [{ value: 'a', name: 'A' }] }];
    const read = [{ id: 'model', name: 'Model', currentValue: 'a', values: [{ value: 'a', name: 'A' }] }];
    expect(fold([{ kind: 'config_options', configOptions: options }]).configOptions).toEqual(read);
    expect(fold([update({ sessionUpdate: 'config_option_update', configOptions: options })]).configOptions).toEqual(read);
    expect(fold([{ kind: 'config_options', configOptions: options }, { kind: 'config_options', configOptions: 'none' }]).configOptions).toEqual([]);
  });

  it('does not change its input state', () => {
    const before = fold([tool('tool_call', 't1', { title: 'a' })]);
    const copy = structuredClone(before);
    applyChatSessionUpdate(before, { sessionUpdate: 'tool_call_update', toolCallId: 't1', title: 'b' });
    fold([chunk('x'), { kind: 'result', stopReason: 'refusal' }], before);
    expect(before).toEqual(copy);
  });
});

describe('tool names', () => {
  it.each([
    ['a Claude Code tool is lower-cased', { _meta: { claudeCode: { toolName: 'Read' } }, kind: 'execute' }, 'read'],
    ['the cloud server prefix is stripped', { _meta: { claudeCode: { toolName: 'mcp__vexlor__get_document' } } }, 'get_document'],
    ['the local server prefix is stripped', { _meta: { claudeCode: { toolName: 'mcp__vexlor-local__read_local_doc' } } }, 'read_local_doc'],
    ['a stripped name keeps its case', { _meta: { claudeCode: { toolName: 'mcp__vexlor__Get_Doc' } } }, 'Get_Doc'],
    ['another server keeps its prefix, lower-cased', { _meta: { claudeCode: { toolName: 'mcp__Other__Tool' } } }, 'mcp__other__tool'],
    ['kind read', { kind: 'read' }, 'read'],
    ['kind edit', { kind: 'edit' }, 'edit'],
    ['kind execute', { kind: 'execute' }, 'bash'],
    ['kind search', { kind: 'search' }, 'grep'],
    ['kind fetch', { kind: 'fetch' }, 'unknown'],
    ['an inherited key is no kind', { kind: 'toString' }, 'unknown'],
    ['a non-string tool name falls back to the kind', { _meta: { claudeCode: { toolName: 5 } }, kind: 'edit' }, 'edit'],
    ['nothing', {}, 'unknown'],
  ])('%s', (_what, value, name) => {
    expect(toolNameOf(value)).toBe(name);
  });
});

describe('readers', () => {
  it.each([
    ['not a list', { id: 'model' }, []],
    [
      'entries missing a field are dropped; current value kept only as a string',
      [{ id: 'model', name: 'Model', options: [] }, { id: 'mode', name: 'Mode', currentValue: 3, options: [] }, { id: 'x', options: [] }, { id: 'y', name: 'Y' }, 'z'],
      [{ id: 'model', name: 'Model', currentValue: null, values: [] }, { id: 'mode', name: 'Mode', currentValue: null, values: [] }],
    ],
    [
      'groups are flattened depth first, in order',
      [{
        id: 'model', name: 'Model', currentValue: 'b',
        options: [
          { value: 'a', name: 'A' },
          { group: 'g1', name: 'Group', options: [{ value: 'b', name: 'B' }, { options: [{ value: 'c', name: 'C' }] }, { value: 9, name: 'bad' }] },
          { value: 'd', name: 'D' },
          { value: 'e' },
        ],
      }],
      [{ id: 'model', name: 'Model', currentValue: 'b', values: [{ value: 'a', name: 'A' }, { value: 'b', name: 'B' }, { value: 'c', name: 'C' }, { value: 'd', name: 'D' }] }],
    ],
  ])('readConfigOptions: %s', (_what, value, options) => {
    expect(readConfigOptions(value)).toEqual(options);
  });

  it.each([
    ['a full request', permission('pr-1'), { id: 'pr-1', title: 'Bash', toolCallId: 't1', options: [{ optionId: 'allow', name: 'Allow', kind: 'allow_once' }] }],
    ['no string title', permission('pr-1', null), null],
    ['no string id', { ...permission('x'), id: 3 }, null],
    [
      'bad options dropped, tool call null when not a string',
      { kind: 'permission_request', id: 'pr-2', title: 'Edit', toolCallId: null, options: [{ optionId: 'a', name: 'A', kind: 'reject_once', extra: 1 }, { optionId: 'b', name: 'B' }, null] },
      { id: 'pr-2', title: 'Edit', toolCallId: null, options: [{ optionId: 'a', name: 'A', kind: 'reject_once' }] },
    ],
    ['no options list', { kind: 'permission_request', id: 'pr-3', title: 'T' }, { id: 'pr-3', title: 'T', toolCallId: null, options: [] }],
  ])('readPermissionRequest: %s', (_what, event, request) => {
    expect(readPermissionRequest(event)).toEqual(request);
  });
});

describe('display phase', () => {
  it.each([
    ['a prepared running session looks idle', { ...initialLocalChatState(), phase: 'running' as const }, 'idle'],
    ['a failed prepared session shows its failure', { ...initialLocalChatState(), phase: 'error' as const }, 'error'],
    ['once the user spoke the phase shows', { ...withUser('hi'), phase: 'awaitingInput' as const }, 'awaitingInput'],
  ])('%s', (_what, state, phase) => {
    expect(displayPhase(state)).toBe(phase);
  });
});

describe('buildLocalChatPrompt', () => {
  const head = 'You are the Vexlor assistant working inside local clones of the project "Demo project".\n'
    + 'The repository clones are your working directories. Use the vexlor MCP tools to read or update Vexlor docs and work items when relevant.\n';
  const tail = 'Respond in the user\'s language (locale: ja).\n\nUser instruction:\nFix the build\nplease';
  it.each([
    ['no context', null, ''],
    ['a doc', { type: 'doc', docPath: 'guides/install.md', label: 'install.md' }, 'The user is currently viewing the doc guides/install.md. Treat "this page" as that doc.\n'],
    ['an issue', { type: 'issue', issueId: 'i-4', label: '#4' }, 'The user is currently viewing the issue i-4. Treat "this issue" as that issue.\n'],
    ['a doc without a path falls back to the label', { type: 'doc', label: 'Docs' }, 'The user is currently on: Docs.\n'],
    ['an issue without an id and no label', { type: 'issue' }, ''],
    ['another page with a label', { type: 'board', label: 'Board' }, 'The user is currently on: Board.\n'],
  ])('%s', (_what, pageContext, line) => {
    expect(buildLocalChatPrompt({ instruction: 'Fix the build\nplease', projectName: 'Demo project', locale: 'ja', pageContext })).toBe(head + line + tail);
  });
});
