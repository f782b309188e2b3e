// "Agent activity": the issue's agent sessions as cards with their events, the agent the issue is
// assigned to, and a managed run started with a chosen model.
import { useState } from 'react';
import { useLocale, useTranslations } from 'use-intl';
import { CLOUD_AGENTS, LOCAL_AGENT, MANAGED_AGENT } from '../../app/agents/catalogue';
import { MANAGED_AGENT_MODELS, useStartCodeSession } from '../../app/agents/managed-agent';
import { errorMessage } from '../../app/desktop/bridge';
import { Button } from '../../app/ui/button';
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuSeparator, DropdownMenuTrigger } from '../../app/ui/menus';
import { toastStore } from '../../app/ui/toast';
import { AGENT_COLOR } from '../../app/work/colors';
import { useAgentSessionEvents, useAgentSessions, type AgentSession, type AgentSessionEventKind } from '../../app/work/agent-sessions';
import type { Issue } from '../../app/work/issues';
import { useSetIssueAgent } from '../../app/work/issue-writes';
import { RelativeTime } from '../display/elements';
import { safeHttpUrl } from './rules';

export const EVENT_GLYPHS: Record<AgentSessionEventKind, string> = {
  thought: '…',
  action: '▸',
  response: '↩',
  elicitation: '?',
  error: '!',
};

const STATUS_KEYS = ['queued', 'working', 'awaiting_input', 'in_review', 'done', 'failed', 'canceled'] as const;

function SessionEvents({ sessionId }: { sessionId: string }) {
  const t = useTranslations('IssueSide');
  const events = useAgentSessionEvents(sessionId);
  if (events.length === 0) return <p className="px-2 pb-2 text-xs text-muted-foreground">{t('noAgentActivity')}</p>;
  return (
    <ol data-slot="agent-session-events" className="flex flex-col gap-1 px-2 pb-2 text-xs">
      {events.map((event) => (
        <li key={event.id} data-kind={event.kind} className="flex gap-2">
          <span aria-hidden className="w-3 shrink-0 text-center font-mono" style={{ color: event.kind === 'error' ? 'var(--color-destructive)' : AGENT_COLOR }}>
            {EVENT_GLYPHS[event.kind as AgentSessionEventKind] ?? '·'}
          </span>
          <span className="min-w-0 whitespace-pre-wrap break-words">{event.body}</span>
        </li>
      ))}
    </ol>
  );
}

function SessionCard({ session, open, onToggle }: { session: AgentSession; open: boolean; onToggle(): void }) {
  const t = useTranslations('IssueSide');
  const status = (STATUS_KEYS as readonly string[]).includes(session.status) ? t(`status_${session.status as (typeof STATUS_KEYS)[number]}`) : session.status;
  const prUrl = session.prUrl ? safeHttpUrl(session.prUrl) : null;
  return (
    <li data-slot="agent-session-card" data-session={session.id} className="rounded-md border border-border">
      <button type="button" aria-expanded={open} className="flex w-full flex-col gap-1 p-2 text-left text-xs hover:bg-accent/40" onClick={onToggle}>
        <span className="flex items-center gap-2">
          <span className="font-medium" style={{ color: AGENT_COLOR }}>
            ✦ {session.agentKind}
          </span>
          <span data-slot="agent-session-status" className="rounded-full border border-border px-1.5">
            {status}
          </span>
          <RelativeTime minutes={session.agoMinutes} mode="localized" className="ml-auto text-muted-foreground" />
        </span>
        {session.branchName && <span className="truncate font-mono text-muted-foreground">{session.branchName}</span>}
        {session.summary && <span className="text-foreground">{session.summary}</span>}
      </button>
      {prUrl && (
        <a href={prUrl} target="_blank" rel="noreferrer" className="block px-2 pb-2 text-xs text-primary hover:underline">
          {t('viewPullRequest')}
        </a>
      )}
      {open && <SessionEvents sessionId={session.id} />}
    </li>
  );
}

export function IssueAgentSection({ issue }: { issue: Issue }) {
  const t = useTranslations('IssueSide');
  const tc = useTranslations('common');
  const locale = useLocale();
  const sessions = useAgentSessions().filter((session) => session.issueId === issue.issueId);
  const [expanded, setExpanded] = useState<string | null>(null);
  const setAgent = useSetIssueAgent();
  const startRun = useStartCodeSession();
  const failed = (error: unknown) => toastStore.getState().show(tc('actionFailed', { message: errorMessage(error) }), 'error');
  const assign = (agentKey: string | null) =>
    setAgent.mutate(
      { issueId: issue.issueId, agentKey },
      {
        onSuccess: () => toastStore.getState().show(agentKey ? t('agentAssigned', { agentKey }) : t('agentUnassigned')),
        onError: failed,
      },
    );
  const runManaged = (model: string) =>
    startRun.mutate(
      { issueId: issue.issueId, repositoryId: issue.repositoryId, locale, model },
      { onSuccess: () => toastStore.getState().show(t('managedRunStarted')), onError: failed },
    );

  return (
    <section data-slot="issue-agent-section" aria-label={t('agentActivity')} className="flex flex-col gap-2">
      <div className="flex items-center gap-1">
        <h2 className="text-xs font-semibold uppercase tracking-wide text-muted-foreground">{t('agentActivity')}</h2>
        <div className="ml-auto flex items-center gap-1">
          {issue.agentKey === MANAGED_AGENT.key && issue.repositoryId && (
            <DropdownMenu>
              <DropdownMenuTrigger asChild>
                <Button type="button" size="sm" variant="ghost" disabled={startRun.isPending}>
                  {t('runManaged')}
                </Button>
              </DropdownMenuTrigger>
              <DropdownMenuContent align="end">
                <div className="px-2 py-1 text-xs font-medium text-muted-foreground">{t('model')}</div>
                {MANAGED_AGENT_MODELS.map((model) => (
                  <DropdownMenuItem key={model.key} onSelect={() => runManaged(model.key)}>
                    {model.label}
                  </DropdownMenuItem>
                ))}
              </DropdownMenuContent>
            </DropdownMenu>
          )}
          <DropdownMenu>
            <DropdownMenuTrigger asChild>
              <Button type="button" size="sm" variant="ghost" aria-label={t('assignAgent')}>
                {issue.agentKey ? `✦ ${issue.agentKey}` : t('assignAgent')}
              </Button>
            </DropdownMenuTrigger>
            <DropdownMenuContent align="end" className="min-w-[220px]">
              <DropdownMenuItem onSelect={() => assign(MANAGED_AGENT.key)}>
                <span className="flex flex-col">
                  <span>{MANAGED_AGENT.label}</span>
                  <span className="text-xs text-muted-foreground">{t('managedHint')}</span>
                </span>
              </DropdownMenuItem>
              <DropdownMenuItem onSelect={() => assign(LOCAL_AGENT.key)}>
                <span className="flex flex-col">
                  <span>{t('localAgent')}</span>
                  <span className="text-xs text-muted-foreground">{t('localHint')}</span>
                </span>
              </DropdownMenuItem>
              <DropdownMenuSeparator />
              {CLOUD_AGENTS.map((agent) => (
                <DropdownMenuItem key={agent.key} onSelect={() => assign(agent.key)}>
                  <span>{agent.label}</span>
                  <span className="ml-auto text-xs text-muted-foreground">{agent.mention}</span>
                </DropdownMenuItem>
              ))}
              {issue.agentKey && (
                <>
                  <DropdownMenuSeparator />
                  <DropdownMenuItem variant="destructive" onSelect={() => assign(null)}>
                    {t('unassignAgent')}
                  </DropdownMenuItem>
                </>
              )}
            </DropdownMenuContent>
          </DropdownMenu>
        </div>
      </div>
      {sessions.length > 0 && (
        <ul className="flex flex-col gap-2">
          {sessions.map((session) => (
            <SessionCard
              key={session.id}
              session={session}
              open={expanded === session.id}
              onToggle={() => setExpanded((current) => (current === session.id ? null : session.id))}
            />
          ))}
        </ul>
      )}
    </section>
  );
}
