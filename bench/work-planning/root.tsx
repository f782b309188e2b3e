// The page of bench/work_planning.mjs: the roadmap with many epics and the sprint planning lanes
// with a long backlog, over caches of generated records, every cloud read answered at once with
// nothing. It counts planning-row renders during a drag and records frame intervals.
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
import type { Epic } from '../../web/app/work/planning';
import type { Project, Workspace } from '../../web/app/work/records';
import { IssueDisplayProvider } from '../../web/work/display/display-context';
import { RoadmapPage } from '../../web/work/roadmap/roadmap-page';
import { SprintPlanningLanes } from '../../web/work/sprints/planning-lanes';

const PROJECT = 'bench-project';
const DAY = 86_400_000;

Object.assign(window, { vendorLoaders: [loadEditor, loadHighlight, loadMath] });
window.fetch = async () => new Response('[]', { status: 200, headers: { 'content-type': 'application/json' } });

function issues(count: number): Issue[] {
  return Array.from({ length: count }, (_, i) => ({
    id: `github:I_${i}`, issueId: `row-${i}`, repositoryId: 'repo', number: i + 1, projectId: PROJECT,
    title: `Planned task ${i}`, state: 'open', statusKey: 'todo', priorityKey: PRIORITIES[i % 4].key,
    assigneeId: null, authorId: null, authorLogin: null, points: (i % 5) + 1, backlogRank: `${(1000 + i).toString(36)}i`,
    labels: [], agentKey: null, milestoneId: null, syncState: 'synced', repo: 'bench-app', sprint: 'backlog',
    completedSprintIds: [], agoMinutes: i, createdIso: new Date(Date.UTC(2026, 0, 1) - i * 60_000).toISOString(),
  }));
}

function epics(count: number, perEpic: number): Epic[] {
  const today = Date.UTC(new Date().getUTCFullYear(), new Date().getUTCMonth(), new Date().getUTCDate());
  return Array.from({ length: count }, (_, i) => ({
    id: `epic-${i}`, projectId: PROJECT, name: `Epic ${i}`, description: '', color: ['#5ed0b0', '#38bdf8', '#c084fc'][i % 3]!,
    startIso: new Date(today + ((i % 40) - 20) * 7 * DAY).toISOString(),
    targetIso: new Date(today + ((i % 40) - 14) * 7 * DAY).toISOString(),
    order: i * 1024, archived: false,
    issueIds: Array.from({ length: perEpic }, (_, k) => `row-${i * perEpic + k}`), issueCount: perEpic, doneCount: 0,
  }));
}

let root: Root | null = null;
const painted = () => new Promise<void>((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve())));

async function mount(node: React.ReactNode, list: Issue[], epicList: Epic[]) {
  root?.unmount();
  const client = new QueryClient({ defaultOptions: { queries: { staleTime: Infinity, retry: false } } });
  const project: Project = { id: PROJECT, workspaceId: 'ws', name: 'Bench', key: 'B', color: '#fff', mode: 'scrum', sprintName: null, repos: [] };
  client.setQueryData(workKeys.issues(), list);
  client.setQueryData(workKeys.projects(), [project]);
  client.setQueryData(workKeys.workspaces(), [{ id: 'ws', tenantId: 't', name: 'bench' } as Workspace]);
  client.setQueryData(workKeys.statusOptions(), [...DEFAULT_STATUSES]);
  client.setQueryData(workKeys.epics(), epicList);
  client.setQueryData(workKeys.epicDependencies(), epicList.slice(1, 40).map((epic, i) => ({ id: `d${i}`, epicId: epic.id, dependsOnEpicId: epicList[i]!.id, projectId: PROJECT })));
  client.setQueryData(workKeys.milestones(), []);
  client.setQueryData(workKeys.sprints(), []);
  authStore.setState({ isAuthenticated: true, isInitialized: true, user: { id: 'bench-user', email: 'bench@example.test' } as never });
  workNavStore.setState({ workspaceId: 'ws', projectId: PROJECT, hydrated: true });
  const host = document.createElement('div');
  host.style.cssText = 'width:1200px;height:860px;display:flex;flex-direction:column';
  document.body.replaceChildren(host);
  root = createRoot(host);
  root.render(
    <TranslationsProvider>
      <QueryClientProvider client={client}>
        <HistoryNavAdapter store={createHistoryStore()}>
          <IssueDisplayProvider>{node}</IssueDisplayProvider>
        </HistoryNavAdapter>
      </QueryClientProvider>
    </TranslationsProvider>,
  );
  await painted();
  await painted();
}

// Planning-row bodies rendered, counted from React's commits (see bench/work-list for the method).
let rowRenders = 0;
let COUNTED = 'PlanningRowBody';
let lastSeen = new WeakSet<object>();
interface Fiber { type: unknown; flags: number; child: Fiber | null; sibling: Fiber | null }
const hook = (window as unknown as { __REACT_DEVTOOLS_GLOBAL_HOOK__?: Record<string, unknown> }).__REACT_DEVTOOLS_GLOBAL_HOOK__;
if (hook) {
  hook.onCommitFiberRoot = (_id: unknown, fiberRoot: { current: Fiber }) => {
    const seen = new WeakSet<object>();
    const stack: Fiber[] = [fiberRoot.current];
    while (stack.length) {
      const fiber = stack.pop()!;
      const type = fiber.type as { name?: string; type?: { name?: string } } | null;
      const name = type?.name ?? type?.type?.name;
      if (name === COUNTED) {
        if ((fiber.flags & 1) === 1 && !lastSeen.has(fiber)) rowRenders += 1;
        seen.add(fiber);
      }
      if (fiber.child) stack.push(fiber.child);
      if (fiber.sibling) stack.push(fiber.sibling);
    }
    lastSeen = seen;
  };
}

let recording: number[] | null = null;
Object.assign(window, {
  bench: {
    async mountRoadmap(epicCount: number, issueCount: number, expand = true) {
      await mount(<RoadmapPage />, issues(issueCount), epics(epicCount, issueCount / epicCount));
      const toggles = [...document.querySelectorAll<HTMLButtonElement>('[data-slot="epic-label"] button[aria-expanded="false"]')];
      if (expand) for (const toggle of toggles) toggle.click();
      await painted();
      return { epics: document.querySelectorAll('[data-slot="epic-row"]').length, issues: document.querySelectorAll('[data-slot="epic-issue"]').length };
    },
    async mountLanes(count: number) {
      const list = issues(count);
      await mount(<SprintPlanningLanes issues={list} activeSprint={null} nextSprint={null} velocity={20} />, list, []);
      return document.querySelectorAll('[data-slot="planning-row"]').length;
    },
    async idleFrames(ms: number) {
      const intervals: number[] = [];
      let last = performance.now();
      let running = true;
      const tick = (now: number) => {
        intervals.push(now - last);
        last = now;
        if (running) requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
      await new Promise((resolve) => setTimeout(resolve, ms));
      running = false;
      return intervals.slice(1);
    },
    resetRenders(name = 'PlanningRowBody') {
      COUNTED = name;
      rowRenders = 0;
    },
    renders: () => rowRenders,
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
