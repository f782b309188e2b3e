// "/views?shared={id}": opening a saved view from a link. A view of one project switches to that
// project and applies its filters; a view spanning several projects shows a read-only result.
import { useQuery } from '@tanstack/react-query';
import { useEffect, useRef } from 'react';
import { useTranslations } from 'use-intl';
import { useCurrentProjectId } from '../../app/context/hooks';
import { workNavStore } from '../../app/context/work-nav-store';
import { Link, useRouter } from '../../app/router/nav-adapter';
import { useProjectsQuery } from '../../app/work/hooks';
import { issueRef, type Issue } from '../../app/work/issues';
import { workKeys } from '../../app/work/keys';
import { readAsUser } from '../../app/work/shared-reads';
import { useSessionUser, workClient } from '../../app/work/session';
import { crossProjectResult, fetchCrossProjectData } from '../list/cross-project';
import { issueFilterStore } from '../list/filter-store';
import { spansProjects, useFreshSavedViews, type SavedView } from '../list/saved-views';

function Message({ text, state }: { text: string; state: string }) {
  return (
    <div data-slot="view-message" data-state={state} className="flex h-full items-center justify-center p-10 text-center text-sm">
      <p role={state === 'loading' ? 'status' : 'alert'}>{text}</p>
    </div>
  );
}

function ResultEntry({ issue, projectName }: { issue: Issue; projectName: string }) {
  return (
    <li>
      <Link href={`/issues/${issue.issueId}`} data-slot="cross-issue" className="flex items-center gap-2 rounded px-2 py-1.5 text-sm no-underline hover:bg-accent">
        <span className="font-mono text-xs text-muted-foreground">{issueRef(issue)}</span>
        <span className="min-w-0 flex-1 truncate">{issue.title}</span>
        <span data-slot="cross-issue-project" className="text-xs text-muted-foreground">
          {projectName}
        </span>
      </Link>
    </li>
  );
}

/** The read-only result of a view spanning several projects: its issues across them, as a list or per status. */
function CrossProjectView({ view }: { view: SavedView }) {
  const t = useTranslations('ShareLink');
  const issuesT = useTranslations('Issues');
  const common = useTranslations('common');
  const user = useSessionUser();
  const query = useQuery({
    queryKey: [...workKeys.savedViews(user?.id), 'cross', view.id],
    queryFn: () => {
      const client = workClient();
      return readAsUser(client, user?.id ?? '', () => fetchCrossProjectData(client, view.criteria.text));
    },
    enabled: user !== null,
    staleTime: 0,
    gcTime: 0,
    refetchOnMount: 'always',
    retry: false,
  });
  if (query.error) return <Message state="temporary" text={t('temporary')} />;
  if (!query.data) return <Message state="loading" text={common('loading')} />;
  const result = crossProjectResult(view, query.data);
  if (result.kind === 'unsupported') return <Message state="unsupported" text={t('viewScopeUnsupported')} />;
  const projectNames = new Map(query.data.projects.map((project) => [project.id, project.name]));
  const empty = result.kind === 'list' ? result.issues.length === 0 : result.columns.length === 0;
  return (
    <div data-slot="cross-project-view" className="flex h-full min-h-0 flex-col gap-3 p-4">
      <h1 className="text-lg font-semibold">{view.name}</h1>
      {empty ? (
        <p className="text-sm text-muted-foreground">{issuesT('listEmpty')}</p>
      ) : result.kind === 'list' ? (
        <ul className="flex flex-col">
          {result.issues.map((issue) => (
            <ResultEntry key={issue.id} issue={issue} projectName={projectNames.get(issue.projectId) ?? ''} />
          ))}
        </ul>
      ) : (
        <div className="flex min-h-0 flex-1 gap-3 overflow-x-auto">
          {result.columns.map((column) => (
            <section key={column.statusKey} data-slot="cross-column" className="w-72 shrink-0 rounded-lg bg-muted/40 p-2">
              <h2 className="px-2 py-1 text-sm font-semibold">{column.statusKey}</h2>
              <ul className="flex flex-col">
                {column.issues.map((issue) => (
                  <ResultEntry key={issue.id} issue={issue} projectName={projectNames.get(issue.projectId) ?? ''} />
                ))}
              </ul>
            </section>
          ))}
        </div>
      )}
    </div>
  );
}

/** Applies a single-project view once its project is the current one, then shows its layout. */
function ApplyView({ view }: { view: SavedView }) {
  const t = useTranslations('ShareLink');
  const common = useTranslations('common');
  const { replace } = useRouter();
  const currentProject = useCurrentProjectId();
  const { projects, loaded, error } = useProjectsQuery();
  const applied = useRef<string | null>(null);
  const target = view.scopeProjectId;
  const project = target ? projects.find((candidate) => candidate.id === target) : undefined;
  const ready = target === undefined ? true : currentProject === target;

  useEffect(() => {
    if (project && currentProject !== project.id) workNavStore.getState().requestScope(project.workspaceId, project.id);
  }, [project, currentProject]);

  useEffect(() => {
    if (!ready || applied.current === view.id) return;
    applied.current = view.id;
    issueFilterStore.getState().apply(view.criteria, view.sort);
    replace(view.layout === 'Board' ? '/board' : '/issues');
  }, [ready, view, replace]);

  if (target !== undefined && !project) {
    if (error) return <Message state="temporary" text={t('temporary')} />;
    if (loaded) return <Message state="unavailable" text={t('unavailable')} />;
  }
  return <Message state="loading" text={common('loading')} />;
}

/** "/views?shared={id}": a fresh read of the user's views, then the view applied or shown. */
export function SharedViewPage({ viewId }: { viewId: string }) {
  const t = useTranslations('ShareLink');
  const common = useTranslations('common');
  const query = useFreshSavedViews();
  if (query.error) return <Message state="temporary" text={t('temporary')} />;
  if (!query.data) return <Message state="loading" text={common('loading')} />;
  const view = query.data.find((candidate) => candidate.id === viewId);
  if (!view) return <Message state="unavailable" text={t('unavailable')} />;
  if (spansProjects(view.scopeDefinition)) return <CrossProjectView view={view} />;
  if (!view.scopeSupported) return <Message state="unsupported" text={t('viewScopeUnsupported')} />;
  return <ApplyView key={view.id} view={view} />;
}
