import { useLastPathTracker } from '../router/last-path';
import { HistoryNavAdapter } from '../router/nav-adapter';
import { RouteOutlet } from '../router/route-outlet';
import { ExternalProjectBanner, PageHeader } from './page-header';
import { MobileNavSheet, WorkspaceHeader } from './narrow-layout';
import { useShellHotkeys } from './shell-hotkeys';
import { Sidebar } from './sidebar';
import { useRailWorkspaces } from './use-rail-workspaces';
import { useSelectWorkspace } from './use-select-workspace';
import { WorkspaceRail } from './workspace-rail';

// Effects that run for as long as the shell is shown, whatever the page.
// Later areas add theirs here: the navigation counter and unreads hotkey,
// presence, meeting detection, tray labels, dock badge, the share-link
// resolver, the native menu, realtime and desktop notifications.
function ShellEffects() {
  useLastPathTracker();
  return null;
}

function ShellLayout() {
  const workspaces = useRailWorkspaces();
  const selectWorkspace = useSelectWorkspace();
  useShellHotkeys(workspaces, selectWorkspace);
  return (
    <div data-slot="app-shell" className="flex h-dvh w-full flex-col overflow-hidden bg-background text-foreground lg:flex-row">
      <ShellEffects />
      <WorkspaceRail workspaces={workspaces} onSelect={selectWorkspace} />
      {/* extension point: ChatSidebar on "/messages" and "/messages/…" */}
      <Sidebar />
      <WorkspaceHeader workspaces={workspaces} onSelect={selectWorkspace} />
      <main className="flex min-h-0 min-w-0 flex-1 flex-col">
        <PageHeader />
        <ExternalProjectBanner />
        <div data-slot="route-outlet" className="min-h-0 flex-1 overflow-y-auto">
          <RouteOutlet />
        </div>
      </main>
      <MobileNavSheet />
      {/* extension point: AgentDrawer */}
    </div>
  );
}

/** What a signed-in user sees around every page of the main window. */
export function AppShell() {
  return (
    <HistoryNavAdapter>
      {/* extension point: HotkeyProvider */}
      <ShellLayout />
    </HistoryNavAdapter>
  );
}
