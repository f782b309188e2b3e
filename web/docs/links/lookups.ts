import { useCallback, useMemo } from 'react';
import { useCurrentProject } from '../../app/context/hooks';
import { docsRoute, stripDocsPrefix } from '../../app/docs/paths';
import { useRouter } from '../../app/router/nav-adapter';
import { usePullRequests, useReleases } from '../../app/work/development';
import { useProjectEntityLinks, workspaceGithubUrl } from '../../app/work/entity-links-section';
import { useIssues, useSprints } from '../../app/work/issue-hooks';
import { useMilestones } from '../../app/work/planning';
import { useWorkspaceRepos, useWorkspaces } from '../../app/work/hooks';
import type { EntityLinkRow } from '../../app/docs/entity-links';
import { openExternal, parseReferenceNodeId, referenceTarget, type EntityLinkRecord, type ReferenceLookups } from './references';

// The lists that label a document's references and say where each leads.

export function entityLinkRecord(row: EntityLinkRow): EntityLinkRecord {
  return { sourceKind: row.source_kind, sourceRef: row.source_ref, targetKind: row.target_kind, targetRef: row.target_ref, origin: row.origin };
}

export function useReferenceLookups(workspaceId: string | undefined): ReferenceLookups {
  const issues = useIssues();
  const pullRequests = usePullRequests();
  const milestones = useMilestones();
  const sprints = useSprints();
  const releases = useReleases();
  const repos = useWorkspaceRepos(workspaceId);
  const workspaces = useWorkspaces();
  const org = workspaceGithubUrl(workspaces.find((w) => w.id === workspaceId));
  return useMemo(
    () => ({ documents: [], issues, pullRequests, milestones, sprints, releases, repos, githubUrl: org }),
    [issues, pullRequests, milestones, sprints, releases, repos, org],
  );
}

export interface DocReferenceSource {
  links: readonly EntityLinkRecord[];
  lookups: ReferenceLookups;
  /** Opens the entity of a reference node; false when the id is no reference node. */
  openReference(id: string): boolean;
}

/** The current project's links and lookups for the document graphs, and how a reference node opens. */
export function useDocReferenceSource(): DocReferenceSource {
  const project = useCurrentProject();
  const links = useProjectEntityLinks(project?.id);
  const lookups = useReferenceLookups(project?.workspaceId);
  const { push } = useRouter();
  const openReference = useCallback(
    (id: string) => {
      const parsed = parseReferenceNodeId(id);
      if (!parsed || parsed.kind === 'document') return false;
      const target = referenceTarget(parsed.kind, parsed.ref, lookups);
      if (target?.type === 'route') push(target.to);
      else if (target?.type === 'external') openExternal(target.url);
      else if (target?.type === 'document') push(docsRoute(stripDocsPrefix(target.path)));
      return true;
    },
    [lookups, push],
  );
  return { links, lookups, openReference };
}
