import { useMemo } from 'react';
import type { EntityLinkRow } from '../../app/docs/entity-links';
import { useIssues, useSprints } from '../../app/work/issue-hooks';
import { useMilestones } from '../../app/work/planning';
import { useWorkspaceRepos, useWorkspaces } from '../../app/work/hooks';
import type { EntityLinkRecord, ReferenceLookups } from './references';

// The lists that label a document's references. Pull requests and releases
// have no list here yet, so references to them find no label and are left out.

const GITHUB = 'https://github.com';

export function entityLinkRecord(row: EntityLinkRow): EntityLinkRecord {
  return { sourceKind: row.source_kind, sourceRef: row.source_ref, targetKind: row.target_kind, targetRef: row.target_ref, origin: row.origin };
}

export function useReferenceLookups(workspaceId: string | undefined): ReferenceLookups {
  const issues = useIssues();
  const milestones = useMilestones();
  const sprints = useSprints();
  const repos = useWorkspaceRepos(workspaceId);
  const workspaces = useWorkspaces();
  const workspace = workspaces.find((w) => w.id === workspaceId);
  const org = workspace && workspace.provider === 'github' && workspace.githubOrg ? `${GITHUB}/${encodeURIComponent(workspace.githubOrg)}` : null;
  return useMemo(
    () => ({ issues, pullRequests: [], milestones, sprints, releases: [], repos, githubOrgUrl: org }),
    [issues, milestones, sprints, repos, org],
  );
}
