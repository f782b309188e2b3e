// Which agent the user chose for chats and for runs on this machine, which model
// per agent, and which models each agent offered the last time it was asked.
import { create } from 'zustand';

export const AGENT_RUN_SETTINGS_KEY = 'vexlor-desktop.agent-run-settings';

export const LOCAL_AGENTS = ['claude', 'codex'] as const;
export const CHAT_AGENTS = ['vexlor', 'claude', 'codex'] as const;
export type LocalAgent = (typeof LOCAL_AGENTS)[number];
export type ChatAgent = (typeof CHAT_AGENTS)[number];

export interface KnownModel {
  value: string;
  name: string;
}

export interface AgentRunSettings {
  agent: LocalAgent;
  chatAgent: ChatAgent;
  /** The chosen model per agent; the empty string is the agent's default. */
  modelByAgent: Record<string, string>;
  knownModelsByAgent: Record<string, KnownModel[]>;
}

export interface AgentRunSettingsState extends AgentRunSettings {
  setAgent(agent: LocalAgent): void;
  setChatAgent(chatAgent: ChatAgent): void;
  setModel(agent: string, modelId: string): void;
  rememberModels(agent: string, models: readonly KnownModel[]): void;
}

/** The part of web storage the settings use. */
export type SettingsStorage = Pick<Storage, 'getItem' | 'setItem'>;

export const DEFAULT_AGENT_RUN_SETTINGS: AgentRunSettings = Object.freeze({
  agent: 'claude',
  chatAgent: 'vexlor',
  modelByAgent: {},
  knownModelsByAgent: {},
}) as AgentRunSettings;

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

const oneOf = <T extends string>(list: readonly T[], value: unknown): value is T => typeof value === 'string' && list.includes(value as T);

/** Reads the stored settings; whatever is unreadable takes its default. */
export function readAgentRunSettings(storage: SettingsStorage | null): AgentRunSettings {
  let text: string | null;
  try {
    if (!storage) throw new Error('no local storage');
    text = storage.getItem(AGENT_RUN_SETTINGS_KEY);
  } catch (error) {
    console.warn('Failed to read stored agent settings, using defaults', error);
    return { ...DEFAULT_AGENT_RUN_SETTINGS, modelByAgent: {}, knownModelsByAgent: {} };
  }
  let stored: unknown = null;
  if (text !== null) {
    try {
      stored = JSON.parse(text);
    } catch {
      stored = null;
    }
  }
  const value = isObject(stored) ? stored : {};
  const modelByAgent: Record<string, string> = {};
  if (isObject(value.modelByAgent)) {
    for (const [agent, model] of Object.entries(value.modelByAgent)) if (typeof model === 'string') modelByAgent[agent] = model;
  }
  const knownModelsByAgent: Record<string, KnownModel[]> = {};
  if (isObject(value.knownModelsByAgent)) {
    for (const [agent, list] of Object.entries(value.knownModelsByAgent)) {
      if (!Array.isArray(list)) continue;
      const models = list
        .filter((entry): entry is KnownModel => isObject(entry) && typeof entry.value === 'string' && typeof entry.name === 'string')
        .map(({ value: model, name }) => ({ value: model, name }));
      if (models.length > 0) knownModelsByAgent[agent] = models;
    }
  }
  return {
    agent: oneOf(LOCAL_AGENTS, value.agent) ? value.agent : 'claude',
    chatAgent: oneOf(CHAT_AGENTS, value.chatAgent) ? value.chatAgent : 'vexlor',
    modelByAgent,
    knownModelsByAgent,
  };
}

function persist(storage: SettingsStorage | null, settings: AgentRunSettings): void {
  try {
    if (!storage) throw new Error('no local storage');
    const { agent, chatAgent, modelByAgent, knownModelsByAgent } = settings;
    storage.setItem(AGENT_RUN_SETTINGS_KEY, JSON.stringify({ agent, chatAgent, modelByAgent, knownModelsByAgent }));
  } catch (error) {
    console.warn('Failed to persist agent settings', error);
  }
}

/** A settings store over the given storage, read once now. */
export function createAgentRunSettingsStore(storage: SettingsStorage | null) {
  return create<AgentRunSettingsState>()((set, get) => {
    const change = (patch: Partial<AgentRunSettings>) => {
      set(patch);
      persist(storage, get());
    };
    return {
      ...readAgentRunSettings(storage),
      setAgent: (agent) => change({ agent }),
      setChatAgent: (chatAgent) => change({ chatAgent }),
      setModel: (agent, modelId) => change({ modelByAgent: { ...get().modelByAgent, [agent]: modelId } }),
      rememberModels: (agent, models) => {
        if (models.length === 0) return;
        change({ knownModelsByAgent: { ...get().knownModelsByAgent, [agent]: models.map(({ value, name }) => ({ value, name })) } });
      },
    };
  });
}

function windowStorage(): SettingsStorage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

/** The settings of this window, read from local storage when the front end loads. */
export const agentRunSettingsStore = createAgentRunSettingsStore(windowStorage());
