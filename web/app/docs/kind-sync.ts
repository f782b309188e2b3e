import { useEffect } from 'react';
import { useProjects, useWorkspaces } from '../work/hooks';
import type { Project, Workspace } from '../work/records';
import { getDocSource, registerDocSourceKinds, type DocSourceKind } from './source';

/**
 * The kinds to record for the projects and their repositories. In the desktop
 * shell (a local source installed) a project whose workspace's provider is
 * GitHub is served from local vaults and every other one from the cloud;
 * while the installed source is the cloud one, everything is "cloud".
 * Projects whose workspace is unknown or has no provider are left out.
 */
export function docSourceKindPairs(
  projects: readonly Project[],
  workspaces: readonly Workspace[],
  installedKind: DocSourceKind,
): { repos: Array<[string, DocSourceKind]>; projects: Array<[string, DocSourceKind]> } {
  const providers = new Map(workspaces.map((workspace) => [workspace.id, workspace.provider]));
  const pairs = { repos: [] as Array<[string, DocSourceKind]>, projects: [] as Array<[string, DocSourceKind]> };
  for (const project of projects) {
    const provider = providers.get(project.workspaceId);
    if (!provider) continue;
    const kind: DocSourceKind = installedKind === 'local' && provider === 'github' ? 'local' : 'cloud';
    pairs.projects.push([project.id, kind]);
    for (const repo of project.repos) pairs.repos.push([repo.id, kind]);
  }
  return pairs;
}

/** Keeps the recorded kinds in step with the project and workspace lists (mounted once per main window). */
export function useDocSourceKindSync(): void {
  const projects = useProjects();
  const workspaces = useWorkspaces();
  useEffect(() => {
    const pairs = docSourceKindPairs(projects, workspaces, getDocSource().kind);
    if (pairs.repos.length + pairs.projects.length > 0) registerDocSourceKinds(pairs);
  }, [projects, workspaces]);
}

export function DocSourceKindSync(): null {
  useDocSourceKindSync();
  return null;
}
