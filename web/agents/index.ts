import { createElement } from 'react';
import { AgentLauncherButton } from '../app/agents/agent-launcher-button';
import type { AppArea } from '../app/extensions/registry';
import { AgentDrawer } from './drawer/agent-drawer';
import { LocalAgentChatPanel } from './local-chat/local-agent-chat-panel';
import { AgentRunsPage, type AgentRunsPageProps } from './agents-page/agent-runs-page';
import { ScheduleRunnerPanel } from './runner/schedule-runner-panel';
import { ConnectionsPage } from './connections/connections-page';
import { AppUpdateBanner } from './desktop/app-update-banner';
import { DesktopNotifications } from './desktop/desktop-notifications';
import { NativeMenuSync } from './desktop/native-menu';
import { LocalMcpOpenListener } from './desktop/open-requests';
import { DockBadgeEffect, TrayLabelsEffect } from './desktop/shell-surfaces';
import { AgentSetupSection } from './setup/agent-setup-section';

/** The Agents page with this device's schedule runner at the top of its Schedules tab. */
function AgentsRoutePage({ initialRunId }: Pick<AgentRunsPageProps, 'initialRunId'>) {
  return createElement(AgentRunsPage, { initialRunId, deviceSlot: createElement(ScheduleRunnerPanel) });
}

/**
 * Agents and desktop integration: the agent drawer, local and managed agent chats, schedules, connections, updates, tray labels, the native menu.
 * What the area places into the application's slots; it imports web/app and
 * its own folders only.
 */
export const agentsArea: AppArea = {
  name: 'agents',
  register(app) {
    app.drawer(() => createElement(AgentDrawer, { section: createElement(LocalAgentChatPanel) }));
    app.headerAction('agent-launcher', () => createElement(AgentLauncherButton, { variant: 'bar' }));
    app.narrowHeaderButton('agent-launcher', () => createElement(AgentLauncherButton, { variant: 'bar' }));
    app.page('agentRuns', AgentsRoutePage);
    app.projectSettingsSection('agent-setup', AgentSetupSection);
    app.page('connections', ConnectionsPage);
    // Desktop integration, main window only (call and meeting-prompt windows mount none of these slots).
    app.mainWindowBanner('app-update', AppUpdateBanner);
    app.windowEffect('local-mcp-open', 'outer', LocalMcpOpenListener);
    app.effect('tray-labels', TrayLabelsEffect);
    app.effect('dock-badge', DockBadgeEffect);
    app.effect('native-menu', NativeMenuSync);
    app.shellFrame('desktop-notifications', DesktopNotifications);
  },
};
