// @vitest-environment node
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AGENT_RUN_SETTINGS_KEY, createAgentRunSettingsStore, readAgentRunSettings, type SettingsStorage } from './run-settings';

function storageWith(value: string | null): SettingsStorage & { writes: string[] } {
  const writes: string[] = [];
  let current = value;
  return {
    writes,
    getItem: (key) => (key === AGENT_RUN_SETTINGS_KEY ? current : null),
    setItem: (_key, text) => {
      writes.push(text);
      current = text;
    },
  };
}

const DEFAULTS = { agent: 'claude', chatAgent: 'vexlor', modelByAgent: {}, knownModelsByAgent: {} };

afterEach(() => vi.restoreAllMocks());

describe('reading the stored agent settings', () => {
  it.each([
    ['nothing stored', null, DEFAULTS],
    ['text that is not JSON', '{agent:', DEFAULTS],
    ['JSON that is not an object', '["claude"]', DEFAULTS],
    ['JSON null', 'null', DEFAULTS],
    ['an unknown local agent and a local chat agent', '{"agent":"vexlor","chatAgent":"codex"}', { ...DEFAULTS, chatAgent: 'codex' }],
    ['agents of the wrong type', '{"agent":1,"chatAgent":["claude"]}', DEFAULTS],
    [
      'models: only string values, the empty string kept',
      '{"agent":"codex","modelByAgent":{"claude":"","codex":"o4","x":3,"y":null}}',
      { ...DEFAULTS, agent: 'codex', modelByAgent: { claude: '', codex: 'o4' } },
    ],
    ['a model map that is a list', '{"modelByAgent":["a"],"knownModelsByAgent":"x"}', DEFAULTS],
    [
      'known models: malformed elements dropped, extra fields dropped, empty lists dropped',
      JSON.stringify({
        knownModelsByAgent: {
          claude: [{ value: 'opus', name: 'Opus', extra: 1 }, { value: 'x' }, 'sonnet', null, { value: 2, name: 'n' }],
          codex: [{ name: 'only name' }],
          other: 'not a list',
        },
      }),
      { ...DEFAULTS, knownModelsByAgent: { claude: [{ value: 'opus', name: 'Opus' }] } },
    ],
  ])('%s', (_label, stored, expected) => {
    expect(readAgentRunSettings(storageWith(stored))).toEqual(expected);
  });

  it('warns and uses the defaults when storage cannot be read', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const broken: SettingsStorage = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {},
    };
    expect(readAgentRunSettings(broken)).toEqual(DEFAULTS);
    expect(warn).toHaveBeenCalledWith('Failed to read stored agent settings, using defaults', expect.any(Error));
  });
});

describe('changing the agent settings', () => {
  it('writes all four fields on every change, keeps the empty model and ignores an empty model list', () => {
    const storage = storageWith('{"agent":"codex","knownModelsByAgent":{"claude":[{"value":"a","name":"A"}]}}');
    const store = createAgentRunSettingsStore(storage);
    store.getState().setModel('claude', '');
    store.getState().rememberModels('claude', []);
    expect(storage.writes).toHaveLength(1);
    store.getState().setChatAgent('claude');
    store.getState().rememberModels('codex', [{ value: 'o4', name: 'o4' }]);
    const written = JSON.parse(storage.writes.at(-1)!);
    expect(written).toEqual({
      agent: 'codex',
      chatAgent: 'claude',
      modelByAgent: { claude: '' },
      knownModelsByAgent: { claude: [{ value: 'a', name: 'A' }], codex: [{ value: 'o4', name: 'o4' }] },
    });
    // A store made from the written text reads the same settings back.
    expect(readAgentRunSettings(storageWith(storage.writes.at(-1)!))).toEqual(written);
  });

  it('keeps a change that cannot be written, with a warning', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const store = createAgentRunSettingsStore({
      getItem: () => null,
      setItem: () => {
        throw new Error('quota');
      },
    });
    store.getState().setAgent('codex');
    expect(store.getState().agent).toBe('codex');
    expect(warn).toHaveBeenCalledWith('Failed to persist agent settings', expect.any(Error));
  });
});
