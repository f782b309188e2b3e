import { useQuery } from '@tanstack/react-query';
import { useMemo } from 'react';
import { colorForId } from '../../app/work/colors';
import { fetchUsers } from '../../app/work/fetchers';
import { useCurrentMember } from '../../app/work/hooks';
import { workKeys } from '../../app/work/keys';
import { useIsAuthenticated, workClient } from '../../app/work/session';

export interface EditingMember {
  name: string;
  color: string;
  avatarUrl: string | null;
  /** The owner of this member's outbox entries. */
  userId: string;
  /** An older owner id under which earlier versions kept drafts, when it differs. */
  legacyUserId: string | null;
}

/**
 * The signed-in member as an editor shows and stores them; null until the member directory has
 * answered, so the owner ids do not change under an open outbox.
 */
export function useEditingMember(): EditingMember | null {
  const signedIn = useIsAuthenticated();
  const users = useQuery({ queryKey: workKeys.users(), queryFn: () => fetchUsers(workClient()), enabled: signedIn });
  const member = useCurrentMember();
  const settled = users.isFetched;
  return useMemo(() => {
    if (!member || !settled) return null;
    const userId = member.userId || member.id;
    return {
      name: member.name,
      color: member.color ?? colorForId(member.id),
      avatarUrl: member.avatarUrl ?? null,
      userId,
      legacyUserId: member.userId && member.id && member.id !== member.userId ? member.id : null,
    };
  }, [member, settled]);
}
