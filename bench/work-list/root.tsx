// The page of bench/work_list.mjs: the issue list and the board over a cache of generated issues of
// one project, with every cloud read answered at once with nothing. It times a keystroke in the
// search field to the painted list, and counts the card renders of a drag over a long column.
import '../../web/app/theme.css';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { createRoot, type Root } from 'react-dom/client';
import { authStore } from '../../web/app/auth/auth-store';
import { workNavStore } from '../../web/app/context/work-nav-store';
import { TranslationsProvider } from '../../web/app/i18n/translations-provider';
import { loadEditor, loadHighlight, loadMath } from '../../web/app/vendor';
import { createHistoryStore } from '../../web/app/router/history-store';
import { HistoryNavAdapter } from '../../web/app/router/nav-adapter';
import { DEFAULT_STATUSES, PRIORITIES, type Issue } from '../../web/app/work/issues';
import { workKeys } from '../../web/app/work/keys';
import type { Project, Workspace } from '../../web/app/work/records';
import { BoardPage } from '../../web/work/board/board-page';
import { IssuesPage } from '../../web/work/list/issues-page';
import { issueFilterStore } from '../../web/work/list/filter-store';

const PROJECT = 'bench-project';
const WORDS = ['board', 'column', 'filter', 'label', 'sprint', 'story', 'point', 'mirror', 'share', 'link', 'offline', 'status', 'search', 'agent', 'review', 'draft'];

// The app's build expects its vendor chunks; this page never loads them.
Object.assign(window, { vendorLoaders: [loadEditor, loadHighlight, loadMath] });

window.fetch = async () => new Response('[]', { status: 200, headers: { 'content-type': 'application/json' } });

function issues(count: number, statusKeys: readonly string[]): Issue[] {
  return Array.from({ length: count }, (_, i) => ({
    id: `github:I_${i}`,
    issueId: `row-${i}`,
    repositoryId: 'repo',
    number: i + 1,
    projectId: PROJECT,
    title: `${WORDS[i % 16]} ${WORDS[(i * 7) % 16]} ${WORDS[(i * 11) % 16]} task ${i}`,
    state: 'open',
    statusKey: statusKeys[i % statusKeys.length],
    priorityKey: PRIORITIES[i % 4].key,
    assigneeId: null,
    authorId: null,
    authorLogin: null,
    points: i % 5 === 0 ? null : (i % 8) + 1,
    backlogRank: `${(1000 + i).toString(36)}i`,
    labels: i % 3 === 0 ? ['bug'] : [],
    agentKey: null,
    milestoneId: null,
    syncState: 'synced',
    repo: 'bench-app',
    sprint: 'backlog',
    completedSprintIds: [],
    agoMinutes: i,
    createdIso: new Date(Date.UTC(2026, 0, 1) - i * 60_000).toISOString(),
  }));
}

let root: Root | null = null;
const painted = () => new Promise<void>((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve())));

async function mount(kind: 'list' | 'board', list: Issue[]) {
  root?.unmount();
  const client = new QueryClient({ defaultOptions: { queries: { staleTime: Infinity, retry: false } } });
  const project: Project = { id: PROJECT, workspaceId: 'ws', name: 'Bench', key: 'B', color: '#fff', mode: 'kanban', sprintName: null, repos: [] };
  client.setQueryData(workKeys.issues(), list);
  client.setQueryData(workKeys.projects(), [project]);
  client.setQueryData(workKeys.workspaces(), [{ id: 'ws', tenantId: 't', name: 'bench' } as Workspace]);
  client.setQueryData(workKeys.statusOptions(), [...DEFAULT_STATUSES]);
  authStore.setState({ isAuthenticated: true, isInitialized: true, user: { id: 'bench-user', email: 'bench@example.test' } as never });
  workNavStore.setState({ workspaceId: 'ws', projectId: PROJECT, hydrated: true });
  issueFilterStore.getState().clear();
  const host = document.createElement('div');
  host.style.cssText = 'width:1200px;height:860px;display:flex;flex-direction:column';
  document.body.replaceChildren(host);
  root = createRoot(host);
  const history = createHistoryStore();
  root.render(
    <TranslationsProvider>
      <QueryClientProvider client={client}>
        <HistoryNavAdapter store={history}>{kind === 'list' ? <IssuesPage /> : <BoardPage />}</HistoryNavAdapter>
      </QueryClientProvider>
    </TranslationsProvider>,
  );
  await painted();
  await painted();
}

/**
 * Types into the search field like a keyboard would; the time runs to the animation frame that
 * first sees the list of that text committed, the frame whose paint shows it.
 */
async function keystroke(field: HTMLInputElement, text: string): Promise<number> {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  const started = performance.now();
  setter.call(field, text);
  field.dispatchEvent(new Event('input', { bubbles: true }));
  const list = () => document.querySelector('[data-slot="issue-list"]') as HTMLElement | null;
  for (;;) {
    const frame = await new Promise<number>((resolve) => requestAnimationFrame(resolve));
    if (list()?.dataset.filterText === text) {
      const took = frame - started;
      await painted();
      return took;
    }
  }
}

// Card renders counted from React's commits: an IssueCard fiber that did work (flag 1) and is not
// the fiber object the previous commit held, since a subtree skipped whole keeps its old fibers and flags.
let cardRenders = 0;
let lastSeen = new WeakSet<object>();
const hook = (window as unknown as { __REACT_DEVTOOLS_GLOBAL_HOOK__?: Record<string, unknown> }).__REACT_DEVTOOLS_GLOBAL_HOOK__;
if (hook) {
  hook.onCommitFiberRoot = (_id: unknown, fiberRoot: { current: Fiber }) => {
    const seen = new WeakSet<object>();
    const stack: Fiber[] = [fiberRoot.current];
    while (stack.length) {
      const fiber = stack.pop()!;
      const type = fiber.type as { name?: string; type?: { name?: string } } | null;
      if (type?.name === 'IssueCard' || type?.type?.name === 'IssueCard') {
        if ((fiber.flags & 1) === 1 && !lastSeen.has(fiber)) cardRenders += 1;
        seen.add(fiber);
      }
      if (fiber.child) stack.push(fiber.child);
      if (fiber.sibling) stack.push(fiber.sibling);
    }
    lastSeen = seen;
  };
}
interface Fiber {
  type: unknown;
  flags: number;
  child: Fiber | null;
  sibling: Fiber | null;
}

let recording: number[] | null = null;

async function frameIntervals(during: () => Promise<void>): Promise<number[]> {
  const intervals: number[] = [];
  let running = true;
  let last = performance.now();
  const tick = (now: number) => {
    intervals.push(now - last);
    last = now;
    if (running) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  await during();
  running = false;
  await painted();
  return intervals.slice(1);
}

Object.assign(window, { slow: [] });
Object.assign(window, {
  bench: {
    async typing(count: number, samples: number) {
      await mount('list', issues(count, DEFAULT_STATUSES.map((status) => status.key)));
      const field = document.querySelector('input[type="search"]') as HTMLInputElement;
      field.focus();
      const times: number[] = [];
      const phrases = ['board col', 'sprint st', '#42', 'review dr', 'task 99'];
      while (times.length < samples) {
        for (const phrase of phrases) {
          for (let end = 1; end <= phrase.length && times.length < samples; end++) {
            const took = await keystroke(field, phrase.slice(0, end));
            times.push(took);
            (window as unknown as { slow: Array<[string, number]> }).slow.push([phrase.slice(0, end), took]);
          }
          const cleared = await keystroke(field, '');
          times.push(cleared);
          (window as unknown as { slow: Array<[string, number]> }).slow.push(['<clear>', cleared]);
        }
      }
      return times.slice(0, samples);
    },
    async idleFrames(ms: number) {
      return frameIntervals(() => new Promise((resolve) => setTimeout(resolve, ms)));
    },
    async mountBoard(count: number) {
      cardRenders = 0;
      await mount('board', issues(count, ['todo']));
      return { issues: count, rendered: document.querySelectorAll('[data-slot="issue-card"]').length };
    },
    resetRenders() {
      cardRenders = 0;
    },
    renders: () => cardRenders,
    startFrames() {
      recording = [];
      let last = performance.now();
      const tick = (now: number) => {
        if (!recording) return;
        recording.push(now - last);
        last = now;
        requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    },
    stopFrames() {
      const intervals = (recording ?? []).slice(1);
      recording = null;
      return intervals;
    },
  },
});
document.documentElement.dataset.benchReady = 'yes';
