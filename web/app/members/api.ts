// The membership operations of the `manage` function, each with the caches it refreshes.
import { useMutation, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { invokeWorkFunction } from '../cloud/functions';
import { workKeys, workWriteKey } from '../work/keys';
import type { Member, MemberRole } from '../work/records';
import { toWireRole, type WireRole } from './rules';

export type InviteScope = { scope: 'project'; projectId: string } | { scope: 'workspace'; workspaceId: string };

export interface InviteRequest {
  target: InviteScope;
  /** A registered user, or an e-mail address when none is chosen. */
  targetUserId?: string;
  email?: string;
  role: WireRole;
  locale: 'en' | 'ja';
  destination?: string;
}

export interface InviteReply {
  mode: 'added' | 'invited';
  emailSent: boolean;
}

const manage = <T>(body: Record<string, unknown>) => invokeWorkFunction<T>('manage', body);
const scopeId = (target: InviteScope) => (target.scope === 'project' ? target.projectId : target.workspaceId);

export function useInvite() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: async ({ target, targetUserId, email, role, locale, destination }: InviteRequest): Promise<InviteReply> =>
      (await manage<InviteReply>({
        action: 'invite',
        ...target,
        ...(targetUserId ? { targetUserId } : { email }),
        role,
        locale,
        ...(destination ? { destination } : {}),
      })) ?? { mode: 'invited', emailSent: false },
    onSettled: (_data, _error, { target }) => {
      void queryClient.invalidateQueries({ queryKey: ['work', 'invitations', target.scope, scopeId(target)] });
      void queryClient.invalidateQueries({
        queryKey: target.scope === 'project' ? workKeys.members() : workKeys.workspaceMembers(target.workspaceId),
      });
      void queryClient.invalidateQueries({ queryKey: workKeys.users() });
    },
  });
}

export interface AcceptReply {
  scope: 'workspace' | 'project';
  workspaceId: string;
  projectId: string | null;
  destination: string | null;
}

function afterAnswer(queryClient: QueryClient, token: string, accepted: boolean) {
  const keys: (readonly unknown[])[] = [workKeys.myInvitations(), ['work', 'invitation-preview', token]];
  if (accepted) keys.push(workKeys.workspaces(), workKeys.projects(), workKeys.members());
  return Promise.all(keys.map((queryKey) => queryClient.invalidateQueries({ queryKey })));
}

export function useAcceptInvitation() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: async (token: string) => (await manage<AcceptReply>({ action: 'accept_invitation', token }))!,
    onSuccess: (_data, token) => afterAnswer(queryClient, token, true),
  });
}

export function useDeclineInvitation() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: (token: string) => manage({ action: 'decline_invitation', token }),
    onSuccess: (_data, token) => afterAnswer(queryClient, token, false),
  });
}

export function useRevokeInvitation(scope: 'project' | 'workspace', id: string) {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: (invitationId: string) => manage({ action: 'revoke_invitation', invitationId }),
    onSettled: () => queryClient.invalidateQueries({ queryKey: ['work', 'invitations', scope, id] }),
  });
}

/** Sets one member's role in every cached members list; answers the role it had before. */
function setCachedRole(queryClient: QueryClient, projectId: string, userId: string, role: MemberRole): MemberRole | undefined {
  let previous: MemberRole | undefined;
  queryClient.setQueriesData<readonly Member[]>({ queryKey: ['work', 'members'] }, (list) =>
    list?.map((member) => {
      if (member.projectId !== projectId || member.userId !== userId) return member;
      previous ??= member.role;
      return { ...member, role };
    }),
  );
  return previous;
}

export interface RoleChange {
  projectId: string;
  targetUserId: string;
  role: MemberRole;
}

/** A project role change shown at once; a refusal puts the previous role back. */
export function setProjectRoleOptions(queryClient: QueryClient) {
  return {
    mutationKey: workWriteKey('member-write'),
    mutationFn: ({ projectId, targetUserId, role }: RoleChange) =>
      manage({ action: 'set_project_role', projectId, targetUserId, role: toWireRole(role) }),
    onMutate: async ({ projectId, targetUserId, role }: RoleChange) => {
      await queryClient.cancelQueries({ queryKey: ['work', 'members'] });
      return { previous: setCachedRole(queryClient, projectId, targetUserId, role) };
    },
    onError: (_error: Error, { projectId, targetUserId }: RoleChange, context: { previous?: MemberRole } | undefined) => {
      if (context?.previous) setCachedRole(queryClient, projectId, targetUserId, context.previous);
    },
    onSettled: () => {
      // Only the last running change reads the list again, so an earlier answer cannot undo a later choice.
      if (queryClient.isMutating({ mutationKey: workWriteKey('member-write') }) <= 1) {
        void queryClient.invalidateQueries({ queryKey: workKeys.members() });
      }
    },
  };
}

export function useSetProjectRole() {
  return useMutation(setProjectRoleOptions(useQueryClient()));
}

export function useLeaveWorkspace() {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: (workspaceId: string) => manage({ action: 'leave_workspace', workspaceId }),
    onSuccess: () =>
      Promise.all([workKeys.workspaces(), workKeys.projects(), workKeys.members()].map((queryKey) => queryClient.invalidateQueries({ queryKey }))),
  });
}

export function useSetWorkspaceRole(workspaceId: string) {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: ({ targetUserId, role }: { targetUserId: string; role: WireRole }) =>
      manage({ action: 'set_workspace_role', workspaceId, targetUserId, role }),
    onSettled: () => queryClient.invalidateQueries({ queryKey: workKeys.workspaceMembers(workspaceId) }),
  });
}

export function useRemoveFromWorkspace(workspaceId: string) {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: (targetUserId: string) => manage({ action: 'remove_from_workspace', workspaceId, targetUserId }),
    onSettled: () => queryClient.invalidateQueries({ queryKey: workKeys.workspaceMembers(workspaceId) }),
  });
}
