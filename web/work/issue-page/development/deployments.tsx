// The deployments of an issue's commits: the latest per environment.
import { useTranslations } from 'use-intl';
import type { Deployment } from '../../../app/work/development';
import { cn } from '../../../app/ui/cn';
import { safeHttpUrl } from '../rules';
import { DEPLOYMENT_COLOURS } from './dev-rules';

export function IssueDeployments({ deployments }: { deployments: readonly Deployment[] }) {
  const t = useTranslations('IssueDevelopment');
  if (deployments.length === 0) return null;
  return (
    <div data-slot="dev-deployments">
      <h3 className="text-xs font-medium text-muted-foreground">{t('deployments')}</h3>
      <ul className="flex flex-col gap-0.5">
        {deployments.map((deployment) => {
          const href = deployment.environmentUrl ? safeHttpUrl(deployment.environmentUrl) : null;
          return (
            <li key={deployment.id} data-slot="deployment" data-environment={deployment.environment} data-state={deployment.state} className="flex items-center gap-2 text-xs">
              <span
                aria-hidden="true"
                className={cn('size-2 rounded-full', deployment.state === 'pending' && 'animate-pulse')}
                style={{ background: DEPLOYMENT_COLOURS[deployment.state] }}
              />
              {href ? (
                <a href={href} target="_blank" rel="noreferrer noopener" className="underline">
                  {deployment.environment}
                </a>
              ) : (
                <span>{deployment.environment}</span>
              )}
              <span className="text-muted-foreground">{t(`deploy_${deployment.state}`)}</span>
            </li>
          );
        })}
      </ul>
    </div>
  );
}
