// Writes of relations between issues and of the working branch, through the `work-item` function.
import { useMutation, useQueryClient } from '@tanstack/react-query';
import { invokeWorkFunction } from '../../app/cloud/functions';
import { invalidateAfterLastMutation } from '../../app/query/query-client';
import { workKeys, workWriteKey } from '../../app/work/keys';

type DependencyType = 'blocks' | 'depends_on';

function useRelationWrite<V extends Record<string, unknown>>(action: string) {
  const queryClient = useQueryClient();
  return useMutation({
    mutationKey: workWriteKey('relation-write'),
    mutationFn: (variables: V) => invokeWorkFunction('work-item', { action, ...variables }),
    onSettled: () => invalidateAfterLastMutation(queryClient, workWriteKey('relation-write'), [workKeys.issueRelations(), workKeys.issues()]),
  });
}

export const useAddSubIssue = () => useRelationWrite<{ parentIssueId: string; childIssueId: string }>('addSubIssue');
export const useRemoveSubIssue = () => useRelationWrite<{ parentIssueId: string; childIssueId: string }>('removeSubIssue');
export const useAddDependency = () => useRelationWrite<{ fromIssueId: string; toIssueId: string; type: DependencyType }>('addDependency');
export const useRemoveDependency = () => useRelationWrite<{ fromIssueId: string; toIssueId: string; type: DependencyType }>('removeDependency');

export function useCreateIssueBranch() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: async ({ issueId, branchName }: { issueId: string; branchName?: string }) =>
      (await invokeWorkFunction<{ branchName: string; created: boolean }>('work-item', {
        action: 'create_branch',
        issueId,
        ...(branchName ? { branchName } : {}),
      })) ?? { branchName: branchName ?? '', created: false },
    onSettled: () => void queryClient.invalidateQueries({ queryKey: workKeys.issueBranches() }),
  });
}
