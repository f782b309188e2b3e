// What the issue rows and cards of one screen look up, computed once per screen rather than per row:
// members, epics, milestones, label colours, the development signal and the live agent sessions.
import { useQueries } from '@tanstack/react-query';
import { createContext, useContext, useMemo, useRef, type ReactNode } from 'react';
import { useCurrentProject, useCurrentWorkspace, useDensity } from '../../app/context/hooks';
import type { Density } from '../../app/context/work-nav-store';
import { invokeWorkFunction } from '../../app/cloud/functions';
import { useIssueBranches, useIssueRelations, usePrLinks, usePullRequests } from '../../app/work/development';
import { resolveMember, useMemberDirectory } from '../../app/work/hooks';
import { fallbackLabelColor, type Issue } from '../../app/work/issues';
import { workKeys } from '../../app/work/keys';
import { labelColor, type RepoLabel } from '../../app/work/labels';
import { useEpics, useMilestones, type Epic, type Milestone } from '../../app/work/planning';
import { useAgentSessionsByIssue, type AgentSession } from '../../app/work/agent-sessions';
import type { Member } from '../../app/work/records';
import { useIsAuthenticated } from '../../app/work/session';
import { buildPrLinkIndex, devSignalIndex, type DevSignal, type PrLinkIndex } from './signals';
import { projectLinkIndex } from './body-references';
import { useIssues } from '../../app/work/issue-hooks';

export interface IssueDisplay {
  density: Density;
  member(issue: Pick<Issue, 'assigneeId' | 'assigneeLogin'>): Member | undefined;
  epicOf(issue: Pick<Issue, 'issueId' | 'projectId'>): Epic | undefined;
  milestoneOf(issue: Pick<Issue, 'milestoneId'>): Milestone | undefined;
  labelColor(issue: Pick<Issue, 'repositoryId'>, name: string): string;
  devSignal(issue: Pick<Issue, 'issueId'>): DevSignal | null;
  liveSession(issue: Pick<Issue, 'issueId'>): AgentSession | undefined;
  linkIndex: PrLinkIndex;
}

const NONE: readonly never[] = [];
const EMPTY_INDEX = buildPrLinkIndex([], [], [], '');

const FALLBACK: IssueDisplay = {
  density: 'comfortable',
  member: () => undefined,
  epicOf: () => undefined,
  milestoneOf: () => undefined,
  labelColor: (_issue, name) => fallbackLabelColor(name),
  devSignal: () => null,
  liveSession: () => undefined,
  linkIndex: EMPTY_INDEX,
};

const DisplayContext = createContext<IssueDisplay>(FALLBACK);

export const useIssueDisplay = () => useContext(DisplayContext);

/** The label lists of the given repositories, each read once and shared by every row. */
function useLabelColors(repositoryIds: readonly string[]): Map<string, Map<string, string>> {
  const signedIn = useIsAuthenticated();
  const results = useQueries({
    queries: repositoryIds.map((repositoryId) => ({
      queryKey: workKeys.repoLabels(repositoryId),
      queryFn: async () => (await invokeWorkFunction<{ labels?: RepoLabel[] }>('work-item', { action: 'listLabels', repositoryId }))?.labels ?? [],
      enabled: signedIn,
      staleTime: 5 * 60_000,
    })),
  });
  // Only a changed list makes a new map: the key follows the lists' update times.
  const key = `${repositoryIds.join(',')}|${results.map((result) => result.dataUpdatedAt).join(',')}`;
  const lists = results.map((result) => result.data);
  const latest = useRef(lists);
  latest.current = lists;
  return useMemo(
    () => new Map(repositoryIds.map((id, at) => [id, new Map((latest.current[at] ?? []).map((label) => [label.name, labelColor(label.name, label.color)]))])),
    [key],
  );
}

/** Provides the display lookups for the current project's screens. */
export function IssueDisplayProvider({ children }: { children: ReactNode }) {
  const density = useDensity();
  const live = useAgentSessionsByIssue();
  const directory = useMemberDirectory();
  const epics = useEpics();
  const milestones = useMilestones();
  const relations = useIssueRelations();
  const links = usePrLinks();
  const pullRequests = usePullRequests();
  const branches = useIssueBranches();
  const issues = useIssues();
  const project = useCurrentProject();
  const workspace = useCurrentWorkspace();
  const repos = project?.repos ?? NONE;
  const repoIds = useMemo(() => repos.filter((repo) => !repo.isDocs).map((repo) => repo.id), [repos]);
  const labelColors = useLabelColors(repoIds);

  const value = useMemo<IssueDisplay>(() => {
    const memberCache = new Map<string, Member | undefined>();
    const epicByIssue = new Map<string, Epic>();
    for (const epic of epics) {
      for (const issueId of epic.issueIds) if (!epicByIssue.has(`${epic.projectId}:${issueId}`)) epicByIssue.set(`${epic.projectId}:${issueId}`, epic);
    }
    const milestoneById = new Map(milestones.map((milestone) => [milestone.id, milestone]));
    const signal = devSignalIndex({ relations, links, pullRequests, branches });
    return {
      density,
      member(issue) {
        const key = `${issue.assigneeId ?? ''}\u0000${issue.assigneeLogin ?? ''}`;
        if (!memberCache.has(key)) memberCache.set(key, resolveMember(directory, issue.assigneeId, issue.assigneeLogin));
        return memberCache.get(key);
      },
      epicOf: (issue) => epicByIssue.get(`${issue.projectId}:${issue.issueId}`),
      milestoneOf: (issue) => (issue.milestoneId ? milestoneById.get(issue.milestoneId) : undefined),
      labelColor: (issue, name) => labelColors.get(issue.repositoryId)?.get(name) ?? fallbackLabelColor(name),
      devSignal: (issue) => signal(issue.issueId),
      liveSession: (issue) => live.get(issue.issueId),
      linkIndex: projectLinkIndex(project ?? undefined, workspace ?? undefined, issues, pullRequests),
    };
  }, [density, directory, epics, milestones, relations, links, pullRequests, branches, live, labelColors, issues, project, repos, workspace]);

  return <DisplayContext.Provider value={value}>{children}</DisplayContext.Provider>;
}
