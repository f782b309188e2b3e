import { CheckIcon, ExternalLinkIcon, FileIcon, GitPullRequestIcon, LinkIcon, Loader2Icon } from 'lucide-react';
import { useTranslations } from 'use-intl';
import { Accordion, AccordionContent, AccordionItem, AccordionTrigger } from '../../app/ui/accordion';
import { Button } from '../../app/ui/button';
import { SettingsCard } from '../../app/ui/settings';
import type { SetupAgentResult } from '../../app/work/issue-writes';
import { agentSetupEntries, type AgentSetupEntry } from './templates';

/** The key of one repository's answer for one agent. */
export const setupKey = (repositoryId: string, agentKey: string) => `${repositoryId}:${agentKey}`;

export interface AgentRepoSetupCardProps {
  repository: { id: string; name: string };
  /** The workspace's name shown in the head ("" without a workspace). */
  workspaceName: string;
  /** The owner the GitHub links use. */
  owner: string;
  results: Readonly<Record<string, SetupAgentResult>>;
  /** The key of the call last started, while it runs. */
  inFlightKey: string | null;
  onSetup(repositoryId: string, agentKey: string): void;
}

const external = { target: '_blank', rel: 'noopener noreferrer' } as const;

function SetupResultBox({ result }: { result: SetupAgentResult }) {
  const t = useTranslations('AgentSetup');
  const box = 'mt-3 flex flex-wrap items-center gap-2 rounded-md border border-border bg-muted/40 px-3 py-2 text-sm';
  if (result.kind === 'workflow_file') {
    return (
      <div data-slot="agent-setup-result" className={box}>
        <GitPullRequestIcon className="size-4 text-muted-foreground" />
        <span>{result.created ? t('prOpened') : t('prReused')}</span>
        <a href={result.prUrl} {...external} className="text-primary hover:underline">
          {t('prLink', { number: result.prNumber })}
        </a>
      </div>
    );
  }
  if (result.kind === 'already_configured') {
    return (
      <div data-slot="agent-setup-result" className={box}>
        <CheckIcon className="size-4 text-emerald-500" />
        <span>{t('alreadyConfigured', { path: result.path })}</span>
      </div>
    );
  }
  return (
    <div data-slot="agent-setup-result" className={box}>
      <LinkIcon className="size-4 text-muted-foreground" />
      <span>{t('connectEnabled')}</span>
      <a href={(result as { connectUrl: string }).connectUrl} {...external} className="text-primary hover:underline">
        {t('openConnection')}
      </a>
    </div>
  );
}

function EntryBody({ entry, busy, result, onSetup }: { entry: AgentSetupEntry; busy: boolean; result?: SetupAgentResult; onSetup(): void }) {
  const t = useTranslations('AgentSetup');
  const workflow = entry.kind === 'workflow_file';
  return (
    <div className="flex flex-col gap-3">
      <p className="text-muted-foreground">{workflow ? t('describeWorkflow') : t('describeConnect')}</p>
      {workflow && entry.path && (
        <p className="flex items-center gap-2 text-xs">
          <FileIcon className="size-3.5 text-muted-foreground" />
          <span className="font-mono">{t('addsFile', { path: entry.path })}</span>
        </p>
      )}
      {entry.steps.length > 0 && (
        <div>
          <div className="mb-1 text-xs font-semibold text-muted-foreground">{t('stepsRequired')}</div>
          <ul className="list-disc space-y-1 pl-5" data-slot="agent-setup-steps">
            {entry.steps.map((step) => (
              <li key={step.text}>
                {step.text}
                {step.url && (
                  <>
                    {' '}
                    <a href={step.url} {...external} className="inline-flex items-center gap-1 break-all text-xs text-primary hover:underline">
                      {step.url}
                      <ExternalLinkIcon className="size-3 shrink-0" />
                    </a>
                  </>
                )}
              </li>
            ))}
          </ul>
        </div>
      )}
      <div className="flex items-center gap-2">
        <Button asChild variant="ghost" size="sm">
          <a href={entry.docsUrl} {...external}>
            {t('docs')} <ExternalLinkIcon className="size-3" />
          </a>
        </Button>
        <Button size="sm" variant="outline" disabled={busy} onClick={onSetup}>
          {busy ? <Loader2Icon className="animate-spin" /> : <GitPullRequestIcon />}
          {workflow ? t('setUp') : t('howToConnect')}
        </Button>
      </div>
      {result && <SetupResultBox result={result} />}
    </div>
  );
}

/** One code repository with an item per cloud agent: what enabling it takes and the button that asks the cloud. */
export function AgentRepoSetupCard({ repository, workspaceName, owner, results, inFlightKey, onSetup }: AgentRepoSetupCardProps) {
  const t = useTranslations('AgentSetup');
  const entries = agentSetupEntries(owner, repository.name);
  return (
    <SettingsCard data-slot="agent-repo-setup-card" data-repository={repository.name}>
      <div className="flex items-center gap-2 border-b border-border px-4 py-3 text-sm">
        <GitPullRequestIcon className="size-4 text-muted-foreground" />
        <span className="font-mono">
          {workspaceName}/{repository.name}
        </span>
      </div>
      <Accordion type="multiple" className="px-4">
        {entries.map((entry) => {
          const key = setupKey(repository.id, entry.key);
          return (
            <AccordionItem key={entry.key} value={entry.key} data-agent={entry.key}>
              <AccordionTrigger>
                <span className="flex flex-wrap items-center gap-2">
                  <span>{entry.label}</span>
                  <span className="font-mono text-xs text-muted-foreground/70">{entry.mention}</span>
                  <span className="rounded-full border border-border px-2 py-0.5 text-[11px] font-normal text-muted-foreground">
                    {entry.kind === 'workflow_file' ? t('kindWorkflow') : t('kindConnect')}
                  </span>
                </span>
              </AccordionTrigger>
              <AccordionContent>
                <EntryBody entry={entry} busy={inFlightKey === key} result={results[key]} onSetup={() => onSetup(repository.id, entry.key)} />
              </AccordionContent>
            </AccordionItem>
          );
        })}
      </Accordion>
    </SettingsCard>
  );
}
