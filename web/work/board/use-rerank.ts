import { useCallback } from 'react';
import { useSetBacklogRank, useUpdateDraft } from '../../app/work/issue-writes';
import type { Issue } from '../../app/work/issues';
import { rerankAfterMove } from './ranks';

/**
 * Sends the rank writes of a lane after a move, in lane order: drafts through the draft update,
 * mirrored issues through the queued rank write; optimistic records (no row id yet) are skipped.
 */
export function useRerankIssues() {
  const { mutate: setRank } = useSetBacklogRank();
  const { mutate: updateDraft } = useUpdateDraft();
  return useCallback(
    (ordered: readonly Issue[], movedId: string, onError: (error: unknown) => void) => {
      const byId = new Map(ordered.map((issue) => [issue.id, issue]));
      const writes = rerankAfterMove(
        ordered.map((issue) => issue.id),
        movedId,
        (id) => byId.get(id)?.backlogRank,
      );
      for (const write of writes) {
        const issue = byId.get(write.id);
        if (!issue?.issueId) continue;
        if (issue.isDraft) updateDraft({ issueId: issue.issueId, changes: { backlogRank: write.rank } }, { onError });
        else setRank({ issueId: issue.issueId, backlogRank: write.rank }, { onError });
      }
      return writes;
    },
    [setRank, updateDraft],
  );
}
