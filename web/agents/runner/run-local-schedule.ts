// One scheduled run on this device: claim it, make the project's repositories
// ready as vaults, start the agent with a token of its own, gather the reply
// and settle the run when the agent exits.
import { sendAgentPermission, startAgentRun, stopAgentRun, type AgentEvent, type LocalAgentName } from '../../app/agents/native-commands';
import { requestRepoToken } from '../../app/cloud/functions';
import { errorMessage } from '../../app/desktop/bridge';
import { resolveVault } from '../../app/vaults/store';
import type { Project, Workspace } from '../../app/work/records';
import { createMcpToken, mcpEndpointUrl, revokeMcpToken } from '../settings/mcp-tokens';
import { claimScheduleRun, settleScheduleRun } from '../schedules/api';
import { buildScheduledRunPrompt, type LocalScheduleRun } from './local-runs';
import { scheduleRunningStore } from './runner-store';

export const SCHEDULE_TOKEN_NAME = 'Vexlor schedule (Desktop)';
export const MAX_SUMMARY = 4000;

export interface RunPlace {
  project: Project | undefined;
  workspace: Workspace | undefined;
}

/** The project's repositories in the order their vaults are given: the docs repository first, then by name. */
export function orderedRepos<T extends { name: string; isDocs: boolean }>(repos: readonly T[]): T[] {
  return [...repos].sort((a, b) => (a.isDocs === b.isDocs ? a.name.localeCompare(b.name) : a.isDocs ? -1 : 1));
}

/** The text of a message chunk worth keeping: a string that is not blank, untrimmed. */
function chunkText(event: AgentEvent): string | null {
  const update = event.update as { sessionUpdate?: unknown; content?: { text?: unknown } } | undefined;
  if (!update || update.sessionUpdate !== 'agent_message_chunk') return null;
  const text = update.content?.text;
  return typeof text === 'string' && text.trim() !== '' ? text : null;
}

interface PermissionOption {
  optionId: string;
  kind: string;
}

function firstRejectOption(event: AgentEvent): string | null {
  const options = Array.isArray(event.options) ? (event.options as PermissionOption[]) : [];
  const reject = options.find((option) => typeof option?.kind === 'string' && option.kind.startsWith('reject') && typeof option.optionId === 'string');
  return reject ? reject.optionId : null;
}

/**
 * Runs one scheduled run to its start; the rest happens in the run's event handler. `onEnded` is
 * called once the run has left this device (settled, or given up before the start).
 */
export async function runLocalSchedule(run: LocalScheduleRun, place: RunPlace, onEnded: () => void): Promise<void> {
  const running = scheduleRunningStore;
  const { project, workspace } = place;
  const owner = workspace?.githubOrg || '';
  if (!project || project.repos.length === 0 || !owner) {
    running.setState({ error: `No local repositories for ${run.name}` });
    return;
  }
  running.setState({ runningId: run.runId, runningName: run.name, error: null });
  const nativeRunId = `schedule-${run.runId}`;
  let tokenId: string | null = null;
  let claimed = false;
  try {
    await claimScheduleRun(run.runId);
    claimed = true;
    const repoToken = (await requestRepoToken({ owner, scope: 'code' }))?.token ?? null;
    const vaults: string[] = [];
    for (const repo of orderedRepos(project.repos)) vaults.push(await resolveVault(owner, repo.name, repo.defaultBranch, repoToken));
    const token = await createMcpToken(SCHEDULE_TOKEN_NAME, ['mcp:read', 'mcp:write']);
    tokenId = token.id;

    let reply = '';
    let failed = false;
    const onEvent = (event: AgentEvent) => {
      switch (event.kind) {
        case 'session_update': {
          const text = chunkText(event);
          if (text !== null) reply += text;
          break;
        }
        case 'error':
          failed = true;
          break;
        case 'permission_request': {
          // Nobody watches a scheduled run: a question is refused at once, or the run stopped.
          const requestId = typeof event.id === 'string' ? event.id : null;
          const optionId = firstRejectOption(event);
          if (requestId !== null && optionId !== null) {
            sendAgentPermission(nativeRunId, requestId, optionId).catch((failure: unknown) => console.error('Failed to refuse the scheduled run\'s permission request:', failure));
          } else {
            stopAgentRun(nativeRunId).catch((failure: unknown) => console.error('Failed to stop the scheduled run:', failure));
          }
          break;
        }
        case 'exit':
          void settleAtExit(failed, reply);
          break;
        default:
          break;
      }
    };
    const settleAtExit = async (wasFailed: boolean, text: string) => {
      const id = tokenId;
      tokenId = null;
      if (id !== null) await revokeMcpToken(id).catch((failure: unknown) => console.error('Failed to revoke the schedule run PAT:', failure));
      await settleScheduleRun({ runId: run.runId, status: wasFailed ? 'failed' : 'done', summary: text.trim().slice(0, MAX_SUMMARY) }).catch((failure: unknown) =>
        console.error('Failed to settle the schedule run:', failure),
      );
      running.setState({ runningId: null, runningName: null });
      onEnded();
    };

    await startAgentRun(
      {
        runId: nativeRunId,
        vaultName: vaults[0],
        extraVaultNames: vaults.slice(1),
        prompt: buildScheduledRunPrompt(run, project.name),
        unattended: run.unattended,
        agent: run.agent as LocalAgentName,
        modelId: run.model || null,
        gitToken: repoToken,
        mcpEndpoint: mcpEndpointUrl(),
        mcpToken: token.secret,
      },
      onEvent,
    );
  } catch (failure) {
    console.error('Failed to run the scheduled agent:', failure);
    running.setState({ error: errorMessage(failure), runningId: null, runningName: null });
    const id = tokenId;
    tokenId = null;
    if (id !== null) await revokeMcpToken(id).catch((revokeFailure: unknown) => console.error('Failed to revoke the orphaned schedule PAT:', revokeFailure));
    // Only a run this device claimed is settled: a refused claim belongs to someone else, or has ended.
    if (claimed) {
      await settleScheduleRun({ runId: run.runId, status: 'failed', summary: '' }).catch((settleFailure: unknown) =>
        console.error('Failed to settle the failed schedule run:', settleFailure),
      );
    }
    onEnded();
  }
}
