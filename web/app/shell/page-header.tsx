import { useTranslations } from 'use-intl';
import { useCurrentProject, useCurrentWorkspace } from '../context/hooks';
import { extensions } from '../extensions/registry';
import { MountAll } from '../extensions/slots';
import { Link, usePathname } from '../router/nav-adapter';
import { buttonVariants } from '../ui/button';
import { ADD_ACTION_LABELS, AddActionButton } from './add-action';
import { useAgentPageContext } from './page-context';
import { pageHeaderFor } from './rules';

/** The wide layout's breadcrumb and page toolbar. */
export function PageHeader() {
  const t = useTranslations('Shell');
  const path = usePathname();
  const project = useCurrentProject();
  const rule = pageHeaderFor(path);
  const parent = rule.parent === 'project' ? project?.name : rule.parent === 'workspace' ? t('crumbWorkspace') : undefined;
  // The issue page publishes its crumb ("#12 Title") with its context; until it has found the issue, the list's name.
  const context = useAgentPageContext();
  const issueCrumb = context?.type === 'issue' ? context.crumb : undefined;
  const title = rule.title === 'issue' ? issueCrumb || t('navIssues') : t(rule.title);
  return (
    <header data-slot="page-header" className="hidden h-[52px] shrink-0 items-center gap-3 border-b border-border px-5 lg:flex">
      <nav aria-label={t('breadcrumb')} className="flex min-w-0 items-center gap-2 text-sm">
        {parent && (
          <>
            <span className="truncate text-muted-foreground">{parent}</span>
            <span aria-hidden className="text-faint">
              /
            </span>
          </>
        )}
        <h1 data-slot="page-title" className="truncate font-semibold">
          {title}
        </h1>
      </nav>
      <div className="ml-auto flex items-center gap-2">
        {rule.toolbar.map((action) =>
          action === 'sprintSettings' ? (
            <Link key={action} href="/settings" className={buttonVariants({ variant: 'outline', size: 'sm' })}>
              {t('toolbarSprintSettings')}
            </Link>
          ) : (
            <AddActionButton key={action} action={action} size="sm">
              {t(ADD_ACTION_LABELS[action])}
            </AddActionButton>
          ),
        )}
        <MountAll entries={extensions().headerActions} />
      </div>
    </header>
  );
}

/** A warning strip while the workspace is one the user only reaches as a guest. */
export function ExternalProjectBanner() {
  const t = useTranslations('Shell');
  const workspace = useCurrentWorkspace();
  if (!workspace?.external) return null;
  return (
    <div role="status" data-slot="external-banner" className="shrink-0 bg-warning/15 px-5 py-2 text-sm text-warning">
      {t('externalBanner', { name: workspace.name })}
    </div>
  );
}
