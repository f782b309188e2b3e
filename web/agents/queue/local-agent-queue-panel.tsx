// "Run on this machine": the sessions queued for a local agent, each to open in Claude Code or to
// run automatically inside the shell. Desktop shell only.
import { useQueryClient } from '@tanstack/react-query';
import { AlertTriangle, Bot, Play, Terminal } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useTranslations } from 'use-intl';
import { detectJsRuntime, type LocalAgentName } from '../../app/agents/native-commands';
import { isDesktop } from '../../app/desktop/bridge';
import { Button } from '../../app/ui/button';
import { Switch } from '../../app/ui/inputs';
import { SettingsCard } from '../../app/ui/settings';
import { mcpTokenKeys } from '../connections/token-keys';
import { LOCAL_AGENTS, agentRunSettingsStore } from '../settings/run-settings';
import { autoRunStore, useAutoRun } from './auto-run';
import { AutoRunView, REPO_CLONE_FORBIDDEN } from './auto-run-view';
import { useLocalAgentQueue } from './queue-data';
import { useQueuedSessionLaunch } from './use-queued-session-launch';

const AGENT_LABEL: Record<LocalAgentName, string> = { claude: 'agentClaude', codex: 'agentCodex' };
const selectClass = 'h-8 rounded border border-border bg-background px-2 text-sm disabled:opacity-50';

/** Whether a JS runtime for automatic runs is present; counts as present until the shell answers. */
function useJsRuntimeFound(): boolean {
  const [found, setFound] = useState(true);
  useEffect(() => {
    let live = true;
    detectJsRuntime().then(
      (runtime) => {
        if (live) setFound(runtime.found);
      },
      (failure: unknown) => {
        console.error('Failed to detect a JS runtime for auto-run:', failure);
        if (live) setFound(false);
      },
    );
    return () => {
      live = false;
    };
  }, []);
  return found;
}

function QueuePanel() {
  const t = useTranslations('LocalAgentQueue');
  const queue = useLocalAgentQueue();
  const launch = useQueuedSessionLaunch();
  const auto = useAutoRun();
  const runtimeFound = useJsRuntimeFound();
  const [unattended, setUnattended] = useState(false);
  const agent = agentRunSettingsStore((settings) => settings.agent);
  const model = agentRunSettingsStore((settings) => settings.modelByAgent[settings.agent] ?? '');
  const knownModels = agentRunSettingsStore((settings) => settings.knownModelsByAgent[settings.agent]);
  const client = useQueryClient();
  const tokenRevision = autoRunStore((store) => store.tokenRevision);
  // The page's token list shows the run's token while it lives.
  useEffect(() => {
    if (tokenRevision > 0) void client.invalidateQueries({ queryKey: mcpTokenKeys.all });
  }, [tokenRevision, client]);
  const busy = launch.status !== 'idle' || auto.runningSessionId !== null;
  const queued = queue.data ?? [];
  // The agent of an automatic run claims its session, which then leaves the queue: the run's row
  // stays, first, so its box does not vanish mid-run. It can no longer be run from here.
  const claimed = auto.session !== null && !queued.some((session) => session.id === auto.session?.id) ? auto.session : null;
  const sessions = claimed ? [claimed, ...queued] : queued;

  return (
    <SettingsCard data-slot="local-agent-queue" className="flex flex-col gap-3 p-4">
      <div className="flex items-start gap-3">
        <Terminal className="mt-0.5 size-5 shrink-0" aria-hidden />
        <div className="min-w-0">
          <h2 className="text-sm font-medium">{t('title')}</h2>
          <p className="text-xs text-muted-foreground">{t('description')}</p>
        </div>
      </div>
      {!runtimeFound && (
        <p role="alert" className="flex items-center gap-2 text-xs text-amber-700 dark:text-amber-400">
          <AlertTriangle className="size-3.5 shrink-0" aria-hidden />
          {t('noRuntime')}
        </p>
      )}
      <div className="flex flex-wrap items-center gap-3">
        <label className="flex items-center gap-1.5 text-xs">
          {t('agent')}
          <select
            aria-label={t('agent')}
            className={selectClass}
            disabled={busy}
            value={agent}
            onChange={(event) => agentRunSettingsStore.getState().setAgent(event.target.value as LocalAgentName)}
          >
            {LOCAL_AGENTS.map((key) => (
              <option key={key} value={key}>
                {t(AGENT_LABEL[key])}
              </option>
            ))}
          </select>
        </label>
        <label className="flex items-center gap-1.5 text-xs">
          {t('model')}
          <select
            aria-label={t('model')}
            className={selectClass}
            disabled={busy}
            value={model}
            onChange={(event) => agentRunSettingsStore.getState().setModel(agent, event.target.value)}
          >
            <option value="">{t('defaultModel')}</option>
            {(knownModels ?? []).map((known) => (
              <option key={known.value} value={known.value}>
                {known.name}
              </option>
            ))}
          </select>
        </label>
        <label htmlFor="local-agent-queue-unattended" className="flex cursor-pointer items-center gap-2 text-xs">
          <Switch id="local-agent-queue-unattended" checked={unattended} onCheckedChange={setUnattended} />
          {t('unattended')}
        </label>
      </div>
      {queue.isPending && claimed === null ? (
        <p className="text-sm text-muted-foreground">{t('loading')}</p>
      ) : sessions.length === 0 ? (
        <p data-slot="local-agent-queue-empty" className="text-sm text-muted-foreground">
          {t('empty')}
        </p>
      ) : (
        <ul className="flex flex-col divide-y divide-border rounded-md border border-border">
          {sessions.map((session) => {
            const launching = launch.runningId === session.id;
            const launched = launch.launchedIds.has(session.id);
            const gone = session === claimed;
            return (
              <li key={session.id} data-slot="local-agent-queue-row" data-session-id={session.id} className="flex flex-col gap-2 px-3 py-2">
                <div className="flex items-center gap-3">
                  <div className="min-w-0 flex-1">
                    <div className="truncate text-sm">{`#${session.issueNumber} ${session.issueTitle}`}</div>
                    <div className="truncate text-xs text-muted-foreground">{`${session.owner}/${session.repo}`}</div>
                  </div>
                  <Button type="button" size="sm" variant="outline" disabled={busy || launched || gone} onClick={() => void launch.run(session)}>
                    <Play aria-hidden />
                    {launching ? t('launching') : launched ? t('launched') : t('run')}
                  </Button>
                  <Button
                    type="button"
                    size="sm"
                    disabled={busy || !runtimeFound || gone}
                    onClick={() => void auto.start(session, { unattended, agent, modelId: model === '' ? null : model })}
                  >
                    <Bot aria-hidden />
                    {t('auto')}
                  </Button>
                </div>
                {auto.sessionId === session.id && <AutoRunView state={auto.state} onRespond={auto.respond} onStop={auto.stop} />}
              </li>
            );
          })}
        </ul>
      )}
      {launch.error !== null && (
        <p role="alert" data-slot="local-agent-queue-error" className="text-sm text-destructive">
          {launch.error === REPO_CLONE_FORBIDDEN ? t('repoCloneForbidden') : launch.error}
        </p>
      )}
    </SettingsCard>
  );
}

export function LocalAgentQueuePanel() {
  if (!isDesktop()) return null;
  return <QueuePanel />;
}
