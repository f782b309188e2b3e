// The native commands of the Claude Code integration, one thin wrapper each.
import { invokeCommand } from '../../app/desktop/bridge';

export interface ClaudeCliDetection {
  found: boolean;
  path: string | null;
  version: string | null;
}

export function detectClaudeCli(): Promise<ClaudeCliDetection> {
  return invokeCommand<ClaudeCliDetection>('detect_claude_cli');
}

/** Registers the cloud MCP server with Claude Code under the user's scope; answers the tool's output. */
export function registerClaudeMcp(endpoint: string, token: string): Promise<string> {
  return invokeCommand<string>('register_claude_mcp', { endpoint, token });
}

/** Registers this program's loopback MCP server with Claude Code; answers the tool's output. */
export function registerLocalMcp(): Promise<string> {
  return invokeCommand<string>('register_local_mcp');
}

/** Opens Claude Code on a vault in a new console window, with the other vaults added and a first prompt. */
export async function openVaultInClaudeCode(vaultName: string, extraVaultNames: readonly string[], initialPrompt: string | null): Promise<void> {
  await invokeCommand('open_vault_in_claude_code', { vaultName, extraVaultNames: [...extraVaultNames], initialPrompt });
}
