// "/security": the security alerts of the current project's repositories, most urgent first.
import { ExternalLinkIcon, KeyRoundIcon, PackageIcon, ScanSearchIcon, type LucideIcon } from 'lucide-react';
import { useMemo } from 'react';
import { useTranslations } from 'use-intl';
import { useCurrentProject } from '../../app/context/hooks';
import { cn } from '../../app/ui/cn';
import { useSecurityAlertsState, type SecurityAlert, type SecurityAlertKind } from '../../app/work/development';
import { httpUrlOrNull } from '../../app/work/links';
import type { Project } from '../../app/work/records';
import { RepoChip } from '../display/elements';
import { ColorChip } from '../releases/releases-page';
import { ALERT_STATE_COLORS, alertsOfProject, SEVERITY_COLORS } from './rules';

const KINDS: Record<SecurityAlertKind, { icon: LucideIcon; key: 'kindDependabot' | 'kindCodeScanning' | 'kindSecretScanning' }> = {
  dependabot: { icon: PackageIcon, key: 'kindDependabot' },
  code_scanning: { icon: ScanSearchIcon, key: 'kindCodeScanning' },
  secret_scanning: { icon: KeyRoundIcon, key: 'kindSecretScanning' },
};

const SEVERITY_KEYS = { critical: 'severityCritical', high: 'severityHigh', medium: 'severityMedium', low: 'severityLow', unknown: 'severityUnknown' } as const;
const STATE_KEYS = { open: 'stateOpen', fixed: 'stateFixed', dismissed: 'stateDismissed' } as const;

export function SecurityPage() {
  const project = useCurrentProject();
  return project ? <Security project={project} /> : null;
}

function Security({ project }: { project: Project }) {
  const t = useTranslations('Security');
  const common = useTranslations('common');
  const { list: alerts, isLoading, error } = useSecurityAlertsState();
  const shown = useMemo(() => alertsOfProject(alerts, new Set(project.repos.map((repo) => repo.id))), [alerts, project.repos]);
  return (
    <div data-slot="security-page" className="mx-auto flex w-full max-w-4xl flex-col gap-4 p-6">
      <h1 className="text-xl font-semibold">{t('title')}</h1>
      {error ? (
        <p data-slot="security-error" role="alert" className="text-sm text-destructive">
          {error.message}
        </p>
      ) : isLoading ? (
        <p data-slot="security-loading" className="text-sm text-muted-foreground">
          {common('loading')}
        </p>
      ) : shown.length === 0 ? (
        <p data-slot="security-empty" className="rounded-lg border border-dashed border-border p-8 text-center text-sm text-muted-foreground">
          {t('empty')}
        </p>
      ) : (
        <ul className="flex flex-col divide-y divide-border rounded-lg border border-border">
          {shown.map((alert) => (
            <AlertRow key={alert.id} alert={alert} />
          ))}
        </ul>
      )}
    </div>
  );
}

function AlertRow({ alert }: { alert: SecurityAlert }) {
  const t = useTranslations('Security');
  const kind = KINDS[alert.kind];
  const Icon = kind.icon;
  const url = httpUrlOrNull(alert.url);
  const open = alert.state === 'open';
  return (
    <li data-slot="alert-row" data-alert={alert.id} className="flex flex-wrap items-center gap-x-3 gap-y-1 px-4 py-3">
      <ColorChip slot="alert-severity" value={alert.severity} color={SEVERITY_COLORS[alert.severity]}>
        {t(SEVERITY_KEYS[alert.severity])}
      </ColorChip>
      <span data-slot="alert-kind" data-value={alert.kind} className="inline-flex items-center gap-1 whitespace-nowrap text-xs text-muted-foreground">
        <Icon aria-hidden className="size-3.5" />
        {t(kind.key)}
      </span>
      <span className="flex min-w-0 flex-1 items-baseline gap-2">
        <span data-slot="alert-title" className={cn('truncate text-sm', !open && 'text-muted-foreground line-through opacity-70')}>
          {alert.title}
        </span>
        <span data-slot="alert-number" className="font-mono text-xs text-muted-foreground">
          #{alert.number}
        </span>
      </span>
      <ColorChip slot="alert-state" value={alert.state} color={ALERT_STATE_COLORS[alert.state]}>
        {t(STATE_KEYS[alert.state])}
      </ColorChip>
      {alert.repo && <RepoChip name={alert.repo} />}
      {url && (
        <a
          data-slot="alert-link"
          href={url}
          target="_blank"
          rel="noopener noreferrer"
          className="inline-flex items-center gap-1 text-xs text-muted-foreground hover:text-foreground hover:underline"
        >
          <ExternalLinkIcon aria-hidden className="size-3" />
          {t('viewAlert', { number: alert.number })}
        </a>
      )}
    </li>
  );
}
