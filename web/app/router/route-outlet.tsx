import type { ComponentType, ReactNode } from 'react';
import { useTranslations } from 'use-intl';
import { AddAccountPage } from '../accounts/add-account-view';
import { BillingPage } from '../billing/billing-page';
import { useCurrentWorkspace } from '../context/hooks';
import { extensions, type PageComponent } from '../extensions/registry';
import { MembersPage } from '../members/members-page';
import { NoAccessPage } from '../members/no-access-page';
import { ProjectSettingsPage } from '../projects/project-settings-page';
import { WorkspaceSettingsPage } from '../settings/workspace-settings-page';
import { ProjectScopeGate, WorkspaceScopeGate } from '../share/scope-gates';
import { usePathname } from './nav-adapter';
import { resolveRoute, type PageKey } from './route-table';

// The entry pages come from the areas' registrations (IssuesPage under
// 'issues', MyWorkPage under 'myWork', ...). A route whose page no area
// registered shows the shell's empty state for it.
// Routes with `projectGate` open inside the shared-project scope gate; the
// shared-workspace route inside the workspace gate.

/** The shell's own empty state for an area that this build does not hold. */
export function EmptyRoute({ page }: { page: PageKey }) {
  const t = useTranslations('ShellPages');
  return (
    <div data-slot="empty-route" data-page={page} className="flex h-full flex-col items-center justify-center gap-2 p-10 text-center">
      <h2 className="text-lg font-semibold">{t(page)}</h2>
      <p className="text-sm text-muted-foreground">{t('notAvailable')}</p>
    </div>
  );
}

// Pages the shell owns itself rather than an area.
const SHELL_PAGES: Partial<Record<PageKey, ComponentType>> = {
  addAccount: AddAccountPage,
  billing: BillingPage,
  members: MembersPage,
  noAccess: NoAccessPage,
  projectSettings: ProjectSettingsPage,
  workspaceSettings: WorkspaceSettingsPage,
};

// Pages of the workspace itself: its members open them, a guest (a member of some of its projects
// only) is refused as the back end refuses the guest's calls behind them.
const WORKSPACE_MEMBER_PAGES: ReadonlySet<PageKey> = new Set<PageKey>(['billing', 'workspaceSettings']);

function WorkspaceMembersOnly({ children }: { children: ReactNode }) {
  const workspace = useCurrentWorkspace();
  if (workspace?.external) return <NoAccessPage resourceName={workspace.name} />;
  return children;
}

function pageOf(key: PageKey) {
  const Page: PageComponent | undefined = SHELL_PAGES[key] ?? extensions().pages[key];
  return Page ? <Page /> : <EmptyRoute page={key} />;
}

/** The page for the current path. */
export function RouteOutlet() {
  const pathname = usePathname();
  const route = resolveRoute(pathname);
  const Page: PageComponent | undefined = SHELL_PAGES[route.page] ?? extensions().pages[route.page];
  if (route.page === 'workspaceScope') {
    const workspaceId = String((route.props as { workspaceId?: string }).workspaceId ?? '');
    return <WorkspaceScopeGate key={route.key} workspaceId={workspaceId} home={pageOf('projectHome')} />;
  }
  const page = Page ? <Page key={route.key} {...route.props} /> : <EmptyRoute key={route.key} page={route.page} />;
  if (WORKSPACE_MEMBER_PAGES.has(route.page)) return <WorkspaceMembersOnly key={route.key}>{page}</WorkspaceMembersOnly>;
  if (route.projectGate) {
    // The project home page is what the gate shows without content of its own.
    return route.page === 'projectHome' ? (
      <ProjectScopeGate key={route.key} projectId={route.projectGate} home={page} />
    ) : (
      <ProjectScopeGate key={route.key} projectId={route.projectGate}>
        {page}
      </ProjectScopeGate>
    );
  }
  return page;
}
