// Finding Claude Code on this machine and registering both MCP servers with it:
// the cloud's, authorised by a token of its own that each registration replaces,
// and this program's loopback server.
import { useCallback, useEffect, useState } from 'react';
import { errorMessage, isDesktop } from '../../app/desktop/bridge';
import { createMcpToken, listMcpTokens, mcpEndpointUrl, revokeMcpToken } from '../settings/mcp-tokens';
import { detectClaudeCli, registerClaudeMcp, registerLocalMcp } from './claude-commands';

export const CLAUDE_CODE_TOKEN_NAME = 'Claude Code (Desktop)';

export type ClaudeCodeStatus = 'detecting' | 'not-found' | 'ready' | 'registering' | 'registered' | 'error';

/**
 * Replaces the registration's token and hands it to Claude Code, then adds the loopback server.
 * Fails when the cloud server could not be registered; the new token is then revoked again.
 */
export async function registerWithClaudeCode(): Promise<void> {
  const existing = await listMcpTokens();
  for (const token of existing) {
    if (token.name === CLAUDE_CODE_TOKEN_NAME) await revokeMcpToken(token.id);
  }
  const issued = await createMcpToken(CLAUDE_CODE_TOKEN_NAME, ['mcp:read', 'mcp:write']);
  try {
    await registerClaudeMcp(mcpEndpointUrl(), issued.secret);
  } catch (failure) {
    await revokeMcpToken(issued.id).catch((revokeFailure: unknown) => console.error('Failed to revoke the orphaned PAT:', revokeFailure));
    throw failure;
  }
  try {
    await registerLocalMcp();
  } catch (failure) {
    console.error('Failed to register the local Vexlor MCP:', failure);
  }
}

export function useClaudeCodeRegistration() {
  const [status, setStatus] = useState<ClaudeCodeStatus>('detecting');
  const [cliVersion, setCliVersion] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (!isDesktop()) {
      setStatus('not-found');
      return;
    }
    let live = true;
    detectClaudeCli().then(
      (answer) => {
        if (!live) return;
        setCliVersion(answer.version ?? null);
        setStatus(answer.found ? 'ready' : 'not-found');
      },
      (failure: unknown) => {
        if (!live) return;
        console.error('Failed to detect the Claude Code CLI:', failure);
        setError(errorMessage(failure));
        setStatus('error');
      },
    );
    return () => {
      live = false;
    };
  }, []);

  const register = useCallback(async (): Promise<void> => {
    setStatus('registering');
    setError(null);
    try {
      await registerWithClaudeCode();
      setStatus('registered');
    } catch (failure) {
      console.error('Failed to register the Vexlor MCP with Claude Code:', failure);
      setError(errorMessage(failure));
      setStatus('error');
    }
  }, []);

  return { status, cliVersion, error, register };
}
