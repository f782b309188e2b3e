/** Every agent that can work for a project: the cloud coding agents that live
 * with the git host and start from a mention, our managed agent, and the
 * agent run on this desktop. Lists that show the cloud agents keep this order. */

export type AgentKind = 'managed' | 'cloud' | 'local'

export interface CloudAgent {
  key: string
  label: string
  mention: string
}

export const CLOUD_AGENTS: readonly CloudAgent[] = Object.freeze([
  { key: 'copilot', label: 'GitHub Copilot', mention: '@copilot' },
  { key: 'claude', label: 'Claude Code', mention: '@claude' },
  { key: 'codex', label: 'OpenAI Codex', mention: '@codex' },
  { key: 'devin', label: 'Devin', mention: '@devin' },
  { key: 'cursor', label: 'Cursor', mention: '@cursor' },
])

export const MANAGED_AGENT = Object.freeze({ key: 'managed', label: 'Vexlor' } as const)

/** The label of the local agent comes from the screen that shows it. */
export const LOCAL_AGENT = Object.freeze({ key: 'local' } as const)

export function findCloudAgent(key: string): CloudAgent | undefined {
  return CLOUD_AGENTS.find((agent) => agent.key === key)
}

export function agentKindOf(key: string): AgentKind {
  if (key === MANAGED_AGENT.key) return 'managed'
  return findCloudAgent(key) ? 'cloud' : 'local'
}
