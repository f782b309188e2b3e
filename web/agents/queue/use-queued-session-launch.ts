// "Run": opens Claude Code on a queued session's working copy in a console
// window with the session's first prompt. No access token is made for it:
// Claude Code reaches the cloud through the MCP server registered with it.
import { useCallback, useRef, useState } from 'react';
import { requestRepoToken } from '../../app/cloud/functions';
import { errorMessage } from '../../app/desktop/bridge';
import { openVaultInClaudeCode } from '../connections/claude-commands';
import { resolveQueuedSessionVaults } from './queue-data';
import { buildQueuedSessionPrompt, type QueuedLocalSession } from './queue-model';

export type LaunchStatus = 'idle' | 'preparing' | 'launching';

export function useQueuedSessionLaunch() {
  const [status, setStatus] = useState<LaunchStatus>('idle');
  const [runningId, setRunningId] = useState<string | null>(null);
  const [launchedIds, setLaunchedIds] = useState<ReadonlySet<string>>(() => new Set());
  const [error, setError] = useState<string | null>(null);
  const busy = useRef(false);

  const run = useCallback(async (session: QueuedLocalSession): Promise<boolean> => {
    if (busy.current) return false;
    busy.current = true;
    setStatus('preparing');
    setRunningId(session.id);
    setError(null);
    try {
      const repoToken = (await requestRepoToken({ owner: session.owner, scope: 'code' }))?.token ?? null;
      const { vaultName, extras } = await resolveQueuedSessionVaults(session, repoToken);
      setStatus('launching');
      await openVaultInClaudeCode(vaultName, extras, buildQueuedSessionPrompt(session));
      setLaunchedIds((ids) => new Set([...ids, session.id]));
      return true;
    } catch (failure) {
      console.error('Failed to run the local agent session:', failure);
      setError(errorMessage(failure));
      return false;
    } finally {
      busy.current = false;
      setStatus('idle');
      setRunningId(null);
    }
  }, []);

  return { status, runningId, launchedIds, error, run };
}
