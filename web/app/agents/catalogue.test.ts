// @vitest-environment node
import { describe, expect, it } from 'vitest'
import { agentKindOf, CLOUD_AGENTS, findCloudAgent } from './catalogue'

describe('agent catalogue', () => {
  it('keeps the cloud agents in their display order', () => {
    expect(CLOUD_AGENTS.map((a) => a.key)).toEqual(['copilot', 'claude', 'codex', 'devin', 'cursor'])
  })

  it.each([
    ['managed', 'managed'],
    ['claude', 'cloud'],
    ['cursor', 'cloud'],
    ['local', 'local'],
    ['claude-code', 'local'],
    ['', 'local'],
  ])('kind of %j is %s', (key, kind) => {
    expect(agentKindOf(key)).toBe(kind)
  })

  it('finds a cloud agent only by its exact key', () => {
    expect(findCloudAgent('codex')?.mention).toBe('@codex')
    expect(findCloudAgent('Codex')).toBeUndefined()
  })
})
