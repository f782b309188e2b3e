// The page of bench/work_issue_page.mjs: the issue page over a cache that holds one issue with a
// long history (300 comments, 200 commits, 50 pull requests) and one with none; every cloud read is
// answered at once with nothing. It times a mount of the page to the painted activity.
import '../../web/app/theme.css';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { createRoot, type Root } from 'react-dom/client';
import { authStore } from '../../web/app/auth/auth-store';
import { workNavStore } from '../../web/app/context/work-nav-store';
import { TranslationsProvider } from '../../web/app/i18n/translations-provider';
import { createHistoryStore } from '../../web/app/router/history-store';
import { HistoryNavAdapter } from '../../web/app/router/nav-adapter';
import { loadEditor, loadHighlight, loadMath } from '../../web/app/vendor';
import { DEFAULT_STATUSES, type Issue, type TimelineEntry } from '../../web/app/work/issues';
import { workKeys } from '../../web/app/work/keys';
import type { Project, Workspace } from '../../web/app/work/records';
import { IssueDetailPage } from '../../web/work/issue-page/issue-detail-page';
import { buildIssueActivity } from '../../web/work/issue-page/rules';

const PROJECT = 'bench-project';
const BUSY = '00000000-0000-4000-8000-00000000b001';
const QUIET = '00000000-0000-4000-8000-00000000b002';

// The app's build expects its vendor chunks; this page never loads them.
Object.assign(window, { vendorLoaders: [loadEditor, loadHighlight, loadMath] });
window.fetch = async () => new Response('[]', { status: 200, headers: { 'content-type': 'application/json' } });

const NOW = Date.now();
const iso = (minutesAgo: number) => new Date(NOW - minutesAgo * 60_000).toISOString();

function issue(issueId: string, number: number): Issue {
  return {
    id: `github:I_${number}`,
    issueId,
    repositoryId: 'repo',
    number,
    projectId: PROJECT,
    title: `Bench issue ${number}`,
    state: 'open',
    statusKey: 'in-progress',
    priorityKey: 'medium',
    assigneeId: null,
    authorId: null,
    authorLogin: null,
    points: 3,
    backlogRank: null,
    labels: ['bug'],
    agentKey: null,
    milestoneId: null,
    syncState: 'synced',
    repo: 'bench-app',
    sprint: 'backlog',
    completedSprintIds: [],
    agoMinutes: 0,
    createdIso: iso(100_000),
  };
}

/** 300 comments, 200 commits by three authors in runs, 50 pull requests (every third merged). */
function history() {
  const timeline: TimelineEntry[] = Array.from({ length: 300 }, (_, i) => ({
    commentId: `c-${i}`,
    authorId: `ext-${i % 7}`,
    authorLogin: `dev${i % 7}`,
    agoMinutes: 60_000 - i * 180,
    text: `Comment ${i}: the **board** column ${i % 9} needs a look, see \`src/board/${i % 13}.ts\` and [the notes](https://example.test/${i}).`,
    bot: i % 25 === 0,
  }));
  const commits = Array.from({ length: 200 }, (_, i) => ({
    id: `k-${i}`,
    issueId: BUSY,
    sha: `${i.toString(16).padStart(8, '0')}aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa`,
    shortSha: i.toString(16).padStart(7, '0'),
    headline: `Commit ${i}: adjust column ${i % 11}`,
    authorLogin: `dev${Math.floor(i / 4) % 3}`,
    isClosing: false,
    onDefaultBranch: i % 2 === 0,
    committedAt: iso(50_000 - i * 200),
    agoMinutes: 50_000 - i * 200,
  }));
  const pullRequests = Array.from({ length: 50 }, (_, i) => ({
    id: `pr-${i}`,
    number: 100 + i,
    title: `Board change ${i}`,
    state: i % 3 === 0 ? 'merged' : 'open',
    body: '',
    branch: `1-bench-${i}`,
    files: 3,
    additions: 10,
    deletions: 2,
    authorLogin: `dev${i % 3}`,
    mergedAt: i % 3 === 0 ? iso(30_000 - i * 500) : null,
    reviewDecision: 'approved',
    ciStatus: 'success',
    previewLinks: [],
    createdAt: iso(40_000 - i * 500),
    repo: 'bench-app',
    repositoryId: 'repo',
  }));
  const links = pullRequests.map((pr, i) => ({ issueId: BUSY, pullRequestId: pr.id, isPrimary: i === 0 }));
  const branches = [{ id: 'b1', issueId: BUSY, name: '1-bench-issue', repo: 'bench-app', createdAt: iso(55_000) }];
  return { timeline, commits, pullRequests, links, branches };
}

let root: Root | null = null;
const painted = () => new Promise<void>((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve())));

/**
 * Mounts the issue page for one of the two issues over a fresh cache; resolves with the time to its
 * painted activity (heading, first items and composer) and to every item rendered and painted.
 */
async function open(which: 'busy' | 'quiet'): Promise<{ ms: number; allMs: number; items: number }> {
  root?.unmount();
  const client = new QueryClient({ defaultOptions: { queries: { staleTime: Infinity, retry: false } } });
  const project: Project = { id: PROJECT, workspaceId: 'ws', name: 'Bench', key: 'B', color: '#fff', mode: 'kanban', sprintName: null, repos: [{ id: 'repo', name: 'bench-app', isDocs: false, defaultBranch: 'main' }] };
  const data = history();
  client.setQueryData(workKeys.issues(), [issue(BUSY, 1), issue(QUIET, 2)]);
  client.setQueryData(workKeys.projects(), [project]);
  client.setQueryData(workKeys.workspaces(), [{ id: 'ws', tenantId: 't', name: 'bench', githubOrg: 'bench-org' } as Workspace]);
  client.setQueryData(workKeys.statusOptions(), [...DEFAULT_STATUSES]);
  client.setQueryData(workKeys.sprints(), []);
  client.setQueryData(workKeys.epics(), []);
  client.setQueryData(workKeys.milestones(), []);
  client.setQueryData(workKeys.agentSessions(), []);
  client.setQueryData(workKeys.issueDetail(BUSY), { body: 'A long-running issue.', timeline: data.timeline });
  client.setQueryData(workKeys.issueDetail(QUIET), { body: 'A new issue.', timeline: [] });
  client.setQueryData(workKeys.commentReactions(BUSY), []);
  client.setQueryData(workKeys.commentReactions(QUIET), []);
  client.setQueryData(workKeys.issueCommits(), data.commits);
  client.setQueryData(workKeys.pullRequests(), data.pullRequests);
  client.setQueryData(workKeys.prLinks(), data.links);
  client.setQueryData(workKeys.issueBranches(), data.branches);
  client.setQueryData(workKeys.issueRelations(), []);
  authStore.setState({ isAuthenticated: true, isInitialized: true, user: { id: 'bench-user', email: 'bench@example.test' } as never });
  workNavStore.setState({ workspaceId: 'ws', projectId: PROJECT, hydrated: true });
  const host = document.createElement('div');
  host.style.cssText = 'width:1400px;height:900px;display:flex;flex-direction:column';
  document.body.replaceChildren(host);
  await painted();
  const start = performance.now();
  root = createRoot(host);
  root.render(
    <TranslationsProvider>
      <QueryClientProvider client={client}>
        <HistoryNavAdapter store={createHistoryStore()}>
          <IssueDetailPage issueId={which === 'busy' ? BUSY : QUIET} />
        </HistoryNavAdapter>
      </QueryClientProvider>
    </TranslationsProvider>,
  );
  // The activity is there once its composer is: it renders after the items.
  while (!host.querySelector('[data-slot="issue-activity"] [data-slot="issue-comment-composer"]')) await new Promise((resolve) => setTimeout(resolve, 0));
  await painted();
  const ms = performance.now() - start;
  const expected =
    which === 'quiet'
      ? 0
      : buildIssueActivity({ timeline: data.timeline, branches: data.branches, commits: data.commits, pullRequests: data.pullRequests, now: Date.now() }).length;
  const count = () => host.querySelectorAll('[data-slot="issue-comment"], [data-slot="issue-dev-event"]').length;
  while (count() < expected) await new Promise((resolve) => setTimeout(resolve, 0));
  await painted();
  return { ms, allMs: performance.now() - start, items: count() };
}

Object.assign(window, { bench: { open } });
document.documentElement.dataset.benchReady = 'yes';
