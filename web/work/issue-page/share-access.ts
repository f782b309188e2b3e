// Access to an issue opened from a share link: the id must be a row id the signed-in account can
// read. The check is never cached, re-runs on mount and focus and every minute.
import { useQuery } from '@tanstack/react-query';
import { workKeys } from '../../app/work/keys';
import { readAsUser } from '../../app/work/shared-reads';
import { useSessionUser, workClient } from '../../app/work/session';
import { isUuid } from './rules';

export type ShareAccess = 'loading' | 'temporary' | 'allowed' | 'unavailable';

export const SHARE_RECHECK_MS = 60_000;

/** The state of the check from the route id and the read's outcome. */
export function shareAccessState(
  routeId: string,
  read: { status: 'pending' | 'error' | 'success'; rows?: readonly { id: string }[] },
): ShareAccess {
  if (!isUuid(routeId)) return 'unavailable';
  if (read.status === 'pending') return 'loading';
  if (read.status === 'error') return 'temporary';
  const wanted = routeId.toLowerCase();
  return (read.rows ?? []).some((row) => row.id.toLowerCase() === wanted) ? 'allowed' : 'unavailable';
}

export function useShareAccess(routeId: string, enabled: boolean): { state: ShareAccess; retry(): void } {
  const user = useSessionUser();
  const valid = isUuid(routeId);
  const query = useQuery({
    // Under the key the issue sync invalidates when the issue changes or goes.
    queryKey: [...workKeys.sharedIssueAccess(routeId), user?.id ?? ''],
    queryFn: () => {
      const client = workClient();
      return readAsUser(client, user?.id ?? '', async () => {
        const { data, error } = await client.from('issue').select('id').eq('id', routeId).limit(1);
        if (error) throw new Error(error.message);
        return (data ?? []) as { id: string }[];
      });
    },
    enabled: enabled && valid && user !== null,
    staleTime: 0,
    gcTime: 0,
    retry: false,
    refetchOnMount: 'always',
    refetchOnWindowFocus: 'always',
    refetchInterval: SHARE_RECHECK_MS,
  });
  const status = query.isError ? 'error' : query.isSuccess ? 'success' : 'pending';
  return { state: shareAccessState(routeId, { status, rows: query.data }), retry: () => void query.refetch() };
}
