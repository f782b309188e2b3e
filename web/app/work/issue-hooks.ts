// Hooks that read issues and what hangs off them, and the selections over the cached work data.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { supabaseConfig, type CloudConfig } from '../cloud/config';
import { OPAQUE_TYPE, inertTypeForName, mimeForPath } from '../docs/paths';
import { errorMessage } from '../desktop/bridge';
import { logger } from '../log/logger';
import { resolveMember, useCurrentMember, useMemberDirectory, useProjects, useWorkspaceProjects } from './hooks';
import { fetchCommentReactions, fetchIssueDetail, fetchSprints, fetchStatusOptions, loadIssues, searchIssueIds } from './issue-fetchers';
import { doneStatusKeys, statusesOrDefault, type CommentReaction, type Issue, type IssueDetail, type StatusOption, type TimelineEntry } from './issues';
import { workKeys } from './keys';
import type { Member } from './records';
import { readAsUser } from './shared-reads';
import type { SprintSummary } from './sprints';
import { useIsAuthenticated, useSessionUser, workClient } from './session';

const EMPTY: readonly never[] = Object.freeze([]);

export const issuesQuery = () => ({ queryKey: workKeys.issues(), queryFn: () => loadIssues(workClient()), staleTime: Infinity });
export const statusOptionsQuery = () => ({ queryKey: workKeys.statusOptions(), queryFn: () => fetchStatusOptions(workClient()) });
export const sprintsQuery = () => ({ queryKey: workKeys.sprints(), queryFn: () => fetchSprints(workClient()), staleTime: Infinity });
export const issueDetailQuery = (issueId: string) => ({
  queryKey: workKeys.issueDetail(issueId),
  queryFn: () => fetchIssueDetail(workClient(), issueId),
  staleTime: Infinity,
});

/** Every visible issue with the queued writes laid over; one shared empty list while loading. */
export function useIssuesQuery() {
  const signedIn = useIsAuthenticated();
  const query = useQuery({ ...issuesQuery(), enabled: signedIn });
  return { issues: (query.data ?? EMPTY) as readonly Issue[], isLoading: query.isLoading, error: query.error };
}

export function useIssues(): readonly Issue[] {
  return useIssuesQuery().issues;
}

export function useIssueDetail(issueId: string | undefined) {
  const signedIn = useIsAuthenticated();
  return useQuery({ ...issueDetailQuery(issueId ?? ''), enabled: signedIn && !!issueId });
}

/** The detail opened from a share link: never from cache, and only for the account that asked. */
export function useSharedIssueDetail(issueId: string | undefined) {
  const user = useSessionUser();
  return useQuery<IssueDetail>({
    queryKey: [...workKeys.issueDetail(issueId ?? ''), 'shared', user?.id ?? ''],
    queryFn: () => {
      const client = workClient();
      return readAsUser(client, user?.id ?? '', () => fetchIssueDetail(client, issueId ?? ''));
    },
    enabled: user !== null && !!issueId,
    staleTime: 0,
    gcTime: 0,
    refetchOnMount: 'always',
  });
}

export function useCommentReactions(issueId: string | undefined): readonly CommentReaction[] {
  const signedIn = useIsAuthenticated();
  const query = useQuery({
    queryKey: workKeys.commentReactions(issueId ?? ''),
    queryFn: () => fetchCommentReactions(workClient(), issueId ?? ''),
    enabled: signedIn && !!issueId,
    staleTime: Infinity,
  });
  return (query.data ?? EMPTY) as readonly CommentReaction[];
}

/** The status list; the defaults while it is empty or loading. */
export function useStatusOptions(): readonly StatusOption[] {
  const signedIn = useIsAuthenticated();
  const query = useQuery({ ...statusOptionsQuery(), enabled: signedIn });
  return statusesOrDefault(query.data);
}

export function useDoneStatusKeys(): Set<string> {
  const statuses = useStatusOptions();
  return useMemo(() => doneStatusKeys(statuses), [statuses]);
}

export function useSprints(): readonly SprintSummary[] {
  const signedIn = useIsAuthenticated();
  const query = useQuery({ ...sprintsQuery(), enabled: signedIn });
  return (query.data ?? EMPTY) as readonly SprintSummary[];
}

/** The ids the issue search finds for the trimmed text; none for empty text. */
export function useIssueSearch(text: string): Set<string> | undefined {
  const signedIn = useIsAuthenticated();
  const trimmed = text.trim();
  const query = useQuery({
    queryKey: workKeys.issueSearch(trimmed),
    queryFn: () => searchIssueIds(workClient(), trimmed),
    enabled: signedIn && trimmed !== '',
    staleTime: 30_000,
  });
  return trimmed === '' ? undefined : query.data;
}

export const PREFETCH_DELAY_MS = 80;

/** Handlers for an issue link: the detail is prefetched 80 ms after the pointer or focus arrives. */
export function usePrefetchIssueDetail(issueId: string | undefined) {
  const queryClient = useQueryClient();
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const cancel = useCallback(() => {
    clearTimeout(timer.current);
    timer.current = undefined;
  }, []);
  const start = useCallback(() => {
    if (!issueId) return;
    cancel();
    timer.current = setTimeout(() => {
      timer.current = undefined;
      void queryClient.prefetchQuery({ ...issueDetailQuery(issueId), staleTime: 30_000 });
    }, PREFETCH_DELAY_MS);
  }, [issueId, queryClient, cancel]);
  useEffect(() => cancel, [cancel]);
  return { onPointerEnter: start, onFocus: start, onPointerLeave: cancel, onBlur: cancel };
}

// ---- selections ----

/** The number of a project's issues whose status is not a done status. */
export function useActiveIssueCount(projectId: string | undefined): number {
  const issues = useIssues();
  const done = useDoneStatusKeys();
  return useMemo(
    () => (projectId ? issues.filter((issue) => issue.projectId === projectId && !done.has(issue.statusKey)).length : 0),
    [issues, done, projectId],
  );
}

export function useAssignee(issue: Pick<Issue, 'assigneeId' | 'assigneeLogin'> | null | undefined): Member | undefined {
  const directory = useMemberDirectory();
  return useMemo(() => (issue ? resolveMember(directory, issue.assigneeId, issue.assigneeLogin) : undefined), [directory, issue]);
}

export function useCommentAuthor(entry: Pick<TimelineEntry, 'authorId' | 'authorLogin'>): Member | undefined {
  const directory = useMemberDirectory();
  return useMemo(() => resolveMember(directory, entry.authorId, entry.authorLogin), [directory, entry]);
}

export const issueWithNumber = (issues: readonly Issue[], projectId: string, number: number) =>
  issues.find((issue) => issue.projectId === projectId && issue.number === number);

export const issueWithId = (issues: readonly Issue[], issueId: string) => issues.find((issue) => issue.issueId === issueId);

/** The issues assigned to a member (by user id, else member id) in the given projects. */
export function issuesAssignedTo(issues: readonly Issue[], member: Pick<Member, 'id' | 'userId'> | null, projectIds: ReadonlySet<string>): Issue[] {
  if (!member) return [];
  return issues.filter(
    (issue) =>
      projectIds.has(issue.projectId) &&
      issue.assigneeId !== null &&
      (member.userId ? issue.assigneeId === member.userId || issue.assigneeId === member.id : issue.assigneeId === member.id),
  );
}

export function useIssueByNumber(projectId: string | undefined, number: number | undefined): Issue | undefined {
  const issues = useIssues();
  return projectId && number !== undefined ? issueWithNumber(issues, projectId, number) : undefined;
}

export function useIssueById(issueId: string | undefined): Issue | undefined {
  const issues = useIssues();
  return issueId ? issueWithId(issues, issueId) : undefined;
}

export function useWorkspaceProjectIds(workspaceId: string | undefined): Set<string> {
  const projects = useWorkspaceProjects(workspaceId);
  return useMemo(() => new Set(projects.map((project) => project.id)), [projects]);
}

/** The current member's issues in a workspace's projects, and their count (the My Work badge). */
export function useMyIssues(workspaceId: string | undefined): { issues: Issue[]; count: number } {
  const issues = useIssues();
  const member = useCurrentMember();
  const projectIds = useWorkspaceProjectIds(workspaceId);
  return useMemo(() => {
    const mine = issuesAssignedTo(issues, member, projectIds);
    return { issues: mine, count: mine.length };
  }, [issues, member, projectIds]);
}

export function useVisibleProjectIds(): Set<string> {
  const projects = useProjects();
  return useMemo(() => new Set(projects.map((project) => project.id)), [projects]);
}

// ---- attachments ----

const GITHUB_WEB_HOST = 'github.com';

export function isGithubUserAttachment(address: string): boolean {
  try {
    const url = new URL(address);
    return url.protocol === 'https:' && url.hostname === GITHUB_WEB_HOST && url.pathname.startsWith('/user-attachments/');
  } catch {
    return false;
  }
}

/**
 * How an attachment address is loaded: through the cloud with the session's credentials (a git
 * host user attachment via the proxy, or the cloud's own attachment address), or null to use the
 * address unchanged. Credentials go only to the functions base's "/work-item", compared by origin
 * and path, never to an address that merely contains it.
 */
export function attachmentRequest(address: string, config: CloudConfig = supabaseConfig()): string | null {
  const own = new URL(`${config.url.replace(/\/+$/, '')}/functions/v1/work-item`);
  if (isGithubUserAttachment(address)) return `${own.href}?asset_url=${encodeURIComponent(address)}`;
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return null;
  }
  if (url.origin === own.origin && url.pathname === own.pathname && url.searchParams.has('attachment') && !url.username && !url.password) {
    return url.href;
  }
  return null;
}

export interface AttachmentLoader {
  config?: CloudConfig;
  accessToken(): Promise<string | null>;
  fetch?: typeof fetch;
}

/** The bytes of an attachment that needs the cloud; fails with the texts the screens log. */
export async function fetchAttachmentBlob(requestUrl: string, loader: AttachmentLoader): Promise<Blob> {
  let token: string | null;
  try {
    token = await loader.accessToken();
  } catch (error) {
    throw new Error(`issue attachment session load failed: ${errorMessage(error)}`);
  }
  if (!token) throw new Error('issue attachment fetch: not authenticated');
  const config = loader.config ?? supabaseConfig();
  const response = await (loader.fetch ?? fetch)(requestUrl, {
    headers: { apikey: config.publishableKey, Authorization: `Bearer ${token}` },
  });
  if (!response.ok) throw new Error(`issue attachment proxy failed: ${response.status} ${await response.text()}`);
  return response.blob();
}

const MEDIA_TYPE = /^(image\/(png|jpeg|gif|webp|avif|bmp|x-icon)|audio\/[\w.+-]+|video\/[\w.+-]+)$/;

/**
 * The type an attachment shown in an image or video element is given: the media type of its
 * name's file kind, else the server's when that is a raster image, audio or video type, else
 * generic bytes (which such elements still show by their content). Never a page or script type,
 * so its address, opened on its own, shows nothing of the app's origin.
 */
export function mediaTypeFor(name: string, servedType: string): string {
  const named = inertTypeForName(name);
  if (MEDIA_TYPE.test(named)) return named;
  if (mimeForPath(name) === 'image/svg+xml') return 'image/svg+xml';
  const served = servedType.split(';')[0].trim().toLowerCase();
  return MEDIA_TYPE.test(served) ? served : OPAQUE_TYPE;
}

function readAsDataUrl(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error('attachment read failed'));
    reader.readAsDataURL(blob);
  });
}

/**
 * The address to render for an attachment: for cloud-served ones, an object URL of the bytes under
 * their media type (revoked on unmount), or for a drawing (SVG, which would run script as a page of
 * its own) a data address, which no window navigates to; else the address itself.
 */
export function useIssueAttachmentUrl(address: string, name = address): string {
  const request = useMemo(() => attachmentRequest(address), [address]);
  const [objectUrl, setObjectUrl] = useState('');
  useEffect(() => {
    if (!request) return;
    let revoked = false;
    let made = '';
    const loader: AttachmentLoader = {
      accessToken: async () => {
        const { data, error } = await workClient().auth.getSession();
        if (error) throw error;
        return data.session?.access_token ?? null;
      },
    };
    fetchAttachmentBlob(request, loader)
      .then(async (blob) => {
        const type = mediaTypeFor(name, blob.type);
        const typed = new Blob([blob], { type });
        if (type === 'image/svg+xml') return readAsDataUrl(typed);
        return revoked ? '' : (made = URL.createObjectURL(typed));
      })
      .then(
        (url) => {
          if (!revoked) setObjectUrl(url);
        },
        (error: unknown) => logger.error('[features/work] issue attachment load failed:', { error: errorMessage(error) }),
      );
    return () => {
      revoked = true;
      if (made) URL.revokeObjectURL(made);
      setObjectUrl('');
    };
  }, [request, name]);
  return request ? objectUrl : address;
}
