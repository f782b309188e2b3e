// The page of bench/work_home.mjs: My Work over a cache of generated issues spread over five
// projects of one workspace and a hundred agent comments, every other cloud read answered at once
// with nothing. It times a mount to the frame whose paint first shows the assigned issues.
import '../../web/app/theme.css';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { createRoot, type Root } from 'react-dom/client';
import { authStore } from '../../web/app/auth/auth-store';
import { workNavStore } from '../../web/app/context/work-nav-store';
import { TranslationsProvider } from '../../web/app/i18n/translations-provider';
import { loadEditor, loadHighlight, loadMath } from '../../web/app/vendor';
import { createHistoryStore } from '../../web/app/router/history-store';
import { HistoryNavAdapter } from '../../web/app/router/nav-adapter';
import { agentFeedFromRows, type AgentFeedRow } from '../../web/app/work/agent-sessions';
import { DEFAULT_STATUSES, PRIORITIES, type Issue } from '../../web/app/work/issues';
import { workKeys } from '../../web/app/work/keys';
import type { Project, UserRow, Workspace } from '../../web/app/work/records';
import { MyWorkPage } from '../../web/work/home/my-work-page';

const USER = 'bench-user';
const PROJECTS = Array.from({ length: 5 }, (_, i) => `bench-project-${i}`);
const WORDS = ['board', 'column', 'filter', 'label', 'sprint', 'story', 'point', 'mirror', 'share', 'link', 'offline', 'status', 'search', 'agent', 'review', 'draft'];
const FEED_BODIES = ['Starting on the change.', 'Review requested.', 'Merged the fix.', 'Running the tests.'];

// The app's build expects its vendor chunks; this page never loads them.
Object.assign(window, { vendorLoaders: [loadEditor, loadHighlight, loadMath] });

window.fetch = async () => new Response('[]', { status: 200, headers: { 'content-type': 'application/json' } });

/** `count` issues over the five projects; one in ten is assigned to the bench user. */
function issues(count: number): Issue[] {
  const statuses = DEFAULT_STATUSES.map((status) => status.key);
  return Array.from({ length: count }, (_, i) => ({
    id: `github:I_${i}`,
    issueId: `row-${i}`,
    repositoryId: `repo-${i % 5}`,
    number: Math.floor(i / 5) + 1,
    projectId: PROJECTS[i % 5]!,
    title: `${WORDS[i % 16]} ${WORDS[(i * 7) % 16]} ${WORDS[(i * 11) % 16]} task ${i}`,
    state: 'open',
    statusKey: statuses[i % statuses.length]!,
    priorityKey: PRIORITIES[i % 4]!.key,
    assigneeId: i % 10 === 3 ? USER : i % 10 === 4 ? 'someone-else' : null,
    authorId: null,
    authorLogin: null,
    points: i % 5 === 0 ? null : (i % 8) + 1,
    backlogRank: `${(1000 + i).toString(36)}i`,
    labels: i % 3 === 0 ? ['bug'] : [],
    agentKey: null,
    milestoneId: null,
    syncState: 'synced',
    repo: `bench-app-${i % 5}`,
    sprint: 'backlog',
    completedSprintIds: [],
    agoMinutes: i,
    createdIso: new Date(Date.UTC(2026, 0, 1) - i * 60_000).toISOString(),
  }));
}

/** A hundred comments written from outside the app, mostly by agents, newest first. */
function feed(now: number) {
  const rows: AgentFeedRow[] = Array.from({ length: 100 }, (_, i) => ({
    body: FEED_BODIES[i % FEED_BODIES.length]!,
    author_login: i % 7 === 6 ? 'octocat' : i % 2 ? 'claude[bot]' : 'vexlor-agent',
    author_user_id: null,
    source_created_at: new Date(now - i * 90_000).toISOString(),
    issue: { id: `row-${i}`, number: i + 1, title: `Issue ${i}`, project_id: PROJECTS[i % 5]!, repository: { name: `bench-app-${i % 5}`, project_id: PROJECTS[i % 5]! } },
  }));
  return agentFeedFromRows(rows, now);
}

let root: Root | null = null;
const frame = () => new Promise<number>((resolve) => requestAnimationFrame(resolve));


/** Mounts My Work over a fresh cache of `count` issues; answers the time to the frame that paints the assigned rows. */
async function mount(count: number): Promise<{ ms: number; rows: number }> {
  root?.unmount();
  document.body.replaceChildren();
  await frame();
  const client = new QueryClient({ defaultOptions: { queries: { staleTime: Infinity, retry: false } } });
  const workspace = { id: 'ws', tenantId: 't', name: 'bench', accountId: 'default' } as Workspace;
  const projects: Project[] = PROJECTS.map((id, at) => ({ id, workspaceId: 'ws', name: `Bench ${at}`, key: `B${at}`, color: '#5ed0b0', mode: 'kanban', sprintName: null, repos: [] }));
  const users: UserRow[] = [{ id: USER, display_name: 'Bench User', account_name: 'bench', github_user_id: null, avatar_url: null }];
  client.setQueryData(workKeys.issues(), issues(count));
  client.setQueryData(workKeys.projects(), projects);
  client.setQueryData(workKeys.workspaces(), [workspace]);
  client.setQueryData(workKeys.statusOptions(), [...DEFAULT_STATUSES]);
  client.setQueryData(workKeys.users(), users);
  client.setQueryData(workKeys.agentFeed(), feed(Date.now()));
  authStore.setState({ isAuthenticated: true, isInitialized: true, user: { id: USER, email: 'bench@example.test' } as never });
  workNavStore.setState({ workspaceId: 'ws', projectId: PROJECTS[0]!, hydrated: true });
  const host = document.createElement('div');
  host.style.cssText = 'width:1200px;height:860px;overflow:auto';
  document.body.replaceChildren(host);
  const started = performance.now();
  root = createRoot(host);
  root.render(
    <TranslationsProvider>
      <QueryClientProvider client={client}>
        <HistoryNavAdapter store={createHistoryStore()}>
          <MyWorkPage />
        </HistoryNavAdapter>
      </QueryClientProvider>
    </TranslationsProvider>,
  );
  for (;;) {
    await frame();
    const rows = document.querySelectorAll('[data-slot="assigned"] [data-slot="issue-row"]').length;
    const entries = document.querySelectorAll('[data-slot="agent-feed-entry"]').length;
    if (rows > 0 && entries > 0) {
      // A task posted from the frame that holds the rows runs once that frame has painted.
      await new Promise((resolve) => setTimeout(resolve, 0));
      const ms = performance.now() - started;
      await frame();
      return { ms, rows };
    }
  }
}

Object.assign(window, { bench: { mount } });
document.documentElement.dataset.benchReady = 'yes';
