// "/connections": what connects outside agents to the workspace, in one centred column.
import { LocalAgentQueuePanel } from '../queue/local-agent-queue-panel';
import { ClaudeCodePanel } from './claude-code-panel';
import { McpConnectPanel } from './mcp-connect-panel';

export function ConnectionsPage() {
  return (
    <div data-slot="connections-page" className="h-full overflow-y-auto">
      <div className="mx-auto flex w-full max-w-3xl flex-col gap-6 px-6 py-8">
        <ClaudeCodePanel />
        <LocalAgentQueuePanel />
        <McpConnectPanel />
      </div>
    </div>
  );
}
