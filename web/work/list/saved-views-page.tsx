// "/views": the user's saved views, and opening one ("/views?shared={id}").
import { useQuery } from '@tanstack/react-query';
import { Share2Icon, Trash2Icon } from 'lucide-react';
import { useEffect, useRef } from 'react';
import { useTranslations } from 'use-intl';
import { useCurrentProjectId } from '../../app/context/hooks';
import { workNavStore } from '../../app/context/work-nav-store';
import { errorMessage } from '../../app/desktop/bridge';
import { Link, useRouter } from '../../app/router/nav-adapter';
import { Button } from '../../app/ui/button';
import { useToast } from '../../app/ui/toast';
import { useProjectsQuery } from '../../app/work/hooks';
import { issueRef, type Issue } from '../../app/work/issues';
import { workKeys } from '../../app/work/keys';
import { readAsUser } from '../../app/work/shared-reads';
import { useSessionUser, workClient } from '../../app/work/session';
import { crossProjectResult, fetchCrossProjectData } from './cross-project';
import { issueFilterStore } from './filter-store';
import { spansProjects, useDeleteSavedView, useFreshSavedViews, useSavedViews, type SavedView } from './saved-views';

function Message({ text, state }: { text: string; state: string }) {
  return (
    <div data-slot="view-message" data-state={state} className="flex h-full items-center justify-center p-10 text-center text-sm">
      <p>{text}</p>
    </div>
  );
}

function ViewCard({ view }: { view: SavedView }) {
  const t = useTranslations('SavedViews');
  const common = useTranslations('common');
  const toast = useToast();
  const { push } = useRouter();
  const remove = useDeleteSavedView();
  return (
    <li data-slot="saved-view" data-view={view.id} className="flex items-center gap-3 rounded-lg border border-border bg-card p-3">
      <button type="button" className="flex min-w-0 flex-1 items-center gap-3 text-left" onClick={() => push(`/views?shared=${encodeURIComponent(view.id)}`)}>
        <span aria-hidden className="text-lg" style={{ color: view.color }}>
          {view.glyph}
        </span>
        <span className="min-w-0 flex-1">
          <span data-slot="saved-view-name" className="block truncate font-medium">
            {view.name}
          </span>
          <span className="block truncate text-xs text-muted-foreground">{view.scope}</span>
        </span>
        <span className="rounded bg-muted px-1.5 py-0.5 text-xs text-muted-foreground">{t(view.layout === 'Board' ? 'layoutBoard' : 'layoutList')}</span>
      </button>
      <Button type="button" size="icon" variant="ghost" aria-label={t('share')} title={t('share')} onClick={() => toast(t('shareNotice'))}>
        <Share2Icon className="size-4" aria-hidden />
      </Button>
      <Button
        type="button"
        size="icon"
        variant="ghost"
        aria-label={t('delete')}
        title={t('delete')}
        disabled={remove.isPending}
        onClick={() =>
          remove.mutate(view.id, {
            onSuccess: () => toast(t('deleted', { name: view.name })),
            onError: (error) => toast(common('actionFailed', { message: errorMessage(error) }), 'error'),
          })
        }
      >
        <Trash2Icon className="size-4" aria-hidden />
      </Button>
    </li>
  );
}

export function SavedViewsPage() {
  const t = useTranslations('SavedViews');
  const common = useTranslations('common');
  const { views, isLoading } = useSavedViews();
  return (
    <div data-slot="saved-views-page" className="mx-auto flex w-full max-w-3xl flex-col gap-4 p-6">
      <header>
        <h1 className="text-xl font-semibold">{t('title')}</h1>
        <p className="text-sm text-muted-foreground">{t('description')}</p>
      </header>
      {isLoading ? (
        <p className="text-sm text-muted-foreground">{common('loading')}</p>
      ) : views.length === 0 ? (
        <p data-slot="saved-views-empty" className="text-sm text-muted-foreground">
          {t('empty')}
        </p>
      ) : (
        <ul className="flex flex-col gap-2">
          {views.map((view) => (
            <ViewCard key={view.id} view={view} />
          ))}
        </ul>
      )}
    </div>
  );
}

function ResultEntry({ issue, projectName }: { issue: Issue; projectName: string }) {
  return (
    <li>
      <Link href={`/issues/${issue.issueId}`} data-slot="cross-issue" className="flex items-center gap-2 rounded px-2 py-1.5 text-sm no-underline hover:bg-accent">
        <span className="font-mono text-xs text-muted-foreground">{issueRef(issue)}</span>
        <span className="min-w-0 flex-1 truncate">{issue.title}</span>
        <span className="text-xs text-muted-foreground">{projectName}</span>
      </Link>
    </li>
  );
}

function CrossProjectView({ view }: { view: SavedView }) {
  const t = useTranslations('SavedViews');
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
  if (query.error) return <Message state="temporary" text={t('openFailed')} />;
  if (!query.data) return <Message state="loading" text={common('loading')} />;
  const result = crossProjectResult(view, query.data);
  if (result.kind === 'unsupported') return <Message state="unsupported" text={t('scopeUnsupported')} />;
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
  const t = useTranslations('SavedViews');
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
    if (error) return <Message state="temporary" text={t('openFailed')} />;
    if (loaded) return <Message state="unavailable" text={t('unavailable')} />;
  }
  return <Message state="loading" text={common('loading')} />;
}

/** "/views?shared={id}": a fresh read of the user's views, then the view applied or shown. */
export function SharedViewPage({ viewId }: { viewId: string }) {
  const t = useTranslations('SavedViews');
  const common = useTranslations('common');
  const query = useFreshSavedViews();
  if (query.error) return <Message state="temporary" text={t('openFailed')} />;
  if (!query.data) return <Message state="loading" text={common('loading')} />;
  const view = query.data.find((candidate) => candidate.id === viewId);
  if (!view) return <Message state="unavailable" text={t('unavailable')} />;
  if (spansProjects(view.scopeDefinition)) return <CrossProjectView view={view} />;
  if (!view.scopeSupported) return <Message state="unsupported" text={t('scopeUnsupported')} />;
  return <ApplyView key={view.id} view={view} />;
}
