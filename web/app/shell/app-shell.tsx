import { useSelectSwitcherWorkspace } from '../accounts/use-switcher-workspaces';
import { extensions } from '../extensions/registry';
import { HotkeyProvider } from '../hotkeys/provider';
import { MountAll } from '../extensions/slots';
import { PresenceEffects } from '../presence/presence-effects';
import { RealtimeEffects } from '../realtime/realtime-effects';
import { useLastPathTracker } from '../router/last-path';
import { HistoryNavAdapter, usePathname } from '../router/nav-adapter';
import { RouteOutlet } from '../router/route-outlet';
import { ShareLinkEffects } from '../share/resolver';
import { ExternalProjectBanner, PageHeader } from './page-header';
import { MobileNavSheet, WorkspaceHeader } from './narrow-layout';
import { useShellHotkeys } from './shell-hotkeys';
import { Sidebar } from './sidebar';
import { useRailWorkspaces } from './use-rail-workspaces';
import { WorkspaceRail } from './workspace-rail';

// Effects that run for as long as the shell is shown, whatever the page: the
// shell's own, then the areas' (navigation counter, meeting detection, tray
// labels, dock badge, native menu, desktop notifications...).
function ShellEffects() {
  useLastPathTracker();
  return (
    <>
      <ShareLinkEffects />
      <MountAll entries={extensions().effects} />
    </>
  );
}

/** The project sidebar, or an area's sidebar on the paths it claims. */
function ShellSidebar() {
  const path = usePathname();
  const Override = extensions().sidebarOverrides.find(({ value }) => value.matches(path))?.value.component;
  return Override ? <Override /> : <Sidebar />;
}

function ShellLayout() {
  const workspaces = useRailWorkspaces();
  const selectWorkspace = useSelectSwitcherWorkspace();
  useShellHotkeys(workspaces, selectWorkspace);
  const Drawer = extensions().drawer;
  return (
    <div data-slot="app-shell" className="flex h-dvh w-full flex-col overflow-hidden bg-background text-foreground lg:flex-row">
      <PresenceEffects />
      <ShellEffects />
      <RealtimeEffects />
      <WorkspaceRail workspaces={workspaces} onSelect={selectWorkspace} />
      <ShellSidebar />
      <WorkspaceHeader workspaces={workspaces} onSelect={selectWorkspace} />
      <main className="flex min-h-0 min-w-0 flex-1 flex-col">
        <MountAll entries={extensions().shellFrame} />
        <PageHeader />
        <ExternalProjectBanner />
        <div data-slot="route-outlet" className="min-h-0 flex-1 overflow-y-auto">
          <RouteOutlet />
        </div>
      </main>
      <MobileNavSheet />
      {Drawer && <Drawer />}
    </div>
  );
}

/** What a signed-in user sees around every page of the main window. */
export function AppShell() {
  return (
    <HistoryNavAdapter>
      <HotkeyProvider>
        <ShellLayout />
      </HotkeyProvider>
    </HistoryNavAdapter>
  );
}
