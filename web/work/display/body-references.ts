// What issue descriptions, comments and pull-request bodies turn into chips: the issues and pull
// requests of a project (by number and by address) and the project's chat members (for mentions).
import { useMemo } from 'react';
import { useChatMembers } from '../../app/chat/hooks';
import type { ChatMember } from '../../app/chat/records';
import { usePullRequests } from '../../app/work/development';
import { useProjects, useWorkspaces } from '../../app/work/hooks';
import { useIssues } from '../../app/work/issue-hooks';
import type { Issue } from '../../app/work/issues';
import type { Project, Workspace } from '../../app/work/records';
import type { PullRequest } from '../../app/work/development';
import { buildPrLinkIndex, type PrLinkIndex } from './signals';

/** The link index of a project: its issues and pull requests in its repositories, the workspace's organisation. */
export function projectLinkIndex(
  project: Pick<Project, 'id' | 'repos'> | undefined,
  workspace: Pick<Workspace, 'githubOrg'> | undefined,
  issues: readonly Issue[],
  pullRequests: readonly PullRequest[],
): PrLinkIndex {
  const own = project ? issues.filter((issue) => issue.projectId === project.id) : [];
  return buildPrLinkIndex(own, pullRequests, (project?.repos ?? []).map((repo) => repo.name), workspace?.githubOrg ?? '');
}

export interface BodyReferences {
  linkIndex: PrLinkIndex;
  /** The project's chat members, whose at-sign mentions are highlighted. */
  mentions: readonly ChatMember[];
}

/** The link index and mention members of the project an issue belongs to. */
export function useBodyReferences(projectId: string): BodyReferences {
  const projects = useProjects();
  const workspaces = useWorkspaces();
  const issues = useIssues();
  const pullRequests = usePullRequests();
  const mentions = useChatMembers(projectId || null);
  const project = projects.find((entry) => entry.id === projectId);
  const workspace = workspaces.find((entry) => entry.id === project?.workspaceId);
  const linkIndex = useMemo(() => projectLinkIndex(project, workspace, issues, pullRequests), [project, workspace, issues, pullRequests]);
  return useMemo(() => ({ linkIndex, mentions }), [linkIndex, mentions]);
}
