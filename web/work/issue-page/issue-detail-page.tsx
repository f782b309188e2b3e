// "/issues/{id}" and "/drafts/{id}": one issue with its title, description and properties.
import { useEffect, useRef, useState } from 'react';
import { useTranslations } from 'use-intl';
import { useCurrentProjectId } from '../../app/context/hooks';
import { workNavStore } from '../../app/context/work-nav-store';
import { errorMessage } from '../../app/desktop/bridge';
import { historyStore } from '../../app/router/history-store';
import { useRouter } from '../../app/router/nav-adapter';
import { IssueShareLinkButton } from '../../app/share/share-buttons';
import { usePageContext } from '../../app/shell/page-context';
import { Button } from '../../app/ui/button';
import { toastStore } from '../../app/ui/toast';
import { useProjects, useWorkspaces } from '../../app/work/hooks';
import { useIssueDetail, useIssuesQuery, useStatusOptions } from '../../app/work/issue-hooks';
import { issueRef, type Issue } from '../../app/work/issues';
import { useUpdateIssue } from '../../app/work/issue-writes';
import { EntityLinksSection } from '../../app/work/entity-links-section';
import { useBodyReferences } from '../display/body-references';
import { IssueMarkdownBody } from '../display/issue-markdown-body';
import { StatusIcon } from '../display/elements';
import { SyncStateBadge } from '../issues/sync-state-badge';
import { IssueActivity } from './activity';
import { IssueAgentSection } from './agent-section';
import { GithubIssueCard } from './github-card';
import { IssueLabelsSection } from './labels-section';
import { useIssueUploads } from './uploads';
import { IssueDevelopmentPanel } from './development-panel';
import { IssueFixSummary } from './development/issue-fix-summary';
import { DraftBlocks } from './draft-blocks';
import { EditableDescription } from './editable-description';
import { EditableTitle } from './editable-title';
import { IssuePropertiesPanel } from './properties-panel';
import { IssueRelationsPanel } from './relations-panel';
import { findRouteIssue } from './rules';
import { useShareAccess } from './share-access';

export interface IssueDetailPageProps {
  issueId: string;
  commentId?: string;
  fromShare?: boolean;
}

function Notice({ children, action }: { children: string; action?: { label: string; onClick(): void } }) {
  return (
    <div data-slot="issue-page-notice" role="status" className="flex flex-col items-center gap-3 p-10 text-sm text-muted-foreground">
      <p>{children}</p>
      {action && (
        <Button type="button" variant="outline" size="sm" onClick={action.onClick}>
          {action.label}
        </Button>
      )}
    </div>
  );
}

function useGoBack() {
  const router = useRouter();
  return () => {
    if (historyStore.getState().index > 0) router.back();
    else router.push('/issues');
  };
}

export function IssueDetailPage({ issueId, commentId, fromShare = false }: IssueDetailPageProps) {
  const t = useTranslations('IssuePage');
  const tc = useTranslations('common');
  const access = useShareAccess(issueId, fromShare);
  if (fromShare && access.state !== 'allowed') {
    if (access.state === 'loading') return <Notice>{tc('loading')}</Notice>;
    if (access.state === 'temporary') return <Notice action={{ label: t('tryAgain'), onClick: access.retry }}>{t('shareTemporary')}</Notice>;
    return <Notice>{t('shareUnavailable')}</Notice>;
  }
  return <IssueLookup routeId={issueId} commentId={commentId} fromShare={fromShare} />;
}

function IssueLookup({ routeId, commentId, fromShare }: { routeId: string; commentId?: string; fromShare: boolean }) {
  const t = useTranslations('IssuePage');
  const tc = useTranslations('common');
  const goBack = useGoBack();
  const { issues, isLoading } = useIssuesQuery();
  const projectId = useCurrentProjectId();
  const issue = findRouteIssue(issues, routeId, projectId);
  // The agent drawer's context: the issue once it is known, the kind of page before that.
  usePageContext(
    issue
      ? {
          type: 'issue',
          label: issue.number === null ? issue.title.trimStart() : `#${issue.number} ${issue.title.trimStart()}`,
          issueId: issue.issueId,
          crumb: issue.number === null ? issue.title : `#${issue.number} ${issue.title}`,
        }
      : { type: 'issue' },
  );
  if (!issue) {
    if (isLoading) return <Notice>{tc('loading')}</Notice>;
    return <Notice action={{ label: t('back'), onClick: goBack }}>{t('notFound')}</Notice>;
  }
  return <IssueView issue={issue} commentId={commentId} fromShare={fromShare} />;
}

/** Makes the issue's workspace and project current, once per issue and project. */
function useIssueScope(issue: Issue) {
  const projects = useProjects();
  const workspaces = useWorkspaces();
  const done = useRef<string | null>(null);
  const project = projects.find((entry) => entry.id === issue.projectId);
  useEffect(() => {
    if (!project) return;
    const key = `${issue.issueId}:${project.id}`;
    if (done.current === key) return;
    done.current = key;
    const nav = workNavStore.getState();
    if (nav.workspaceId === project.workspaceId && nav.projectId === project.id) return;
    const workspace = workspaces.find((entry) => entry.id === project.workspaceId);
    if (workspace && nav.workspaceId !== project.workspaceId) nav.switchWorkspace(project.workspaceId, nav.accountId, project.id);
    else nav.setProject(project.id);
  }, [issue.issueId, project, workspaces]);
  return project;
}

function IssueView({ issue, commentId, fromShare }: { issue: Issue; commentId?: string; fromShare: boolean }) {
  const t = useTranslations('IssuePage');
  const tc = useTranslations('common');
  const goBack = useGoBack();
  const statuses = useStatusOptions();
  const detail = useIssueDetail(issue.issueId);
  const update = useUpdateIssue();
  const project = useIssueScope(issue);
  const workspace = useWorkspaces().find((entry) => entry.id === project?.workspaceId);
  const [detailsOpen, setDetailsOpen] = useState(false);
  const status = statuses.find((entry) => entry.key === issue.statusKey);
  const ref = issueRef(issue);

  const uploads = useIssueUploads(issue.issueId);

  const failed = (error: unknown) => toastStore.getState().show(tc('actionFailed', { message: errorMessage(error) }), 'error');
  const references = useBodyReferences(issue.projectId);
  const render = (markdown: string) => <IssueMarkdownBody body={markdown} statuses={statuses} linkIndex={references.linkIndex} mentions={references.mentions} />;

  const side = (
    <>
      <IssuePropertiesPanel issue={issue} />
      <IssueLabelsSection issue={issue} />
      {issue.number === null && <DraftBlocks issue={issue} onDeleted={goBack} />}
      <IssueAgentSection issue={issue} />
      <EntityLinksSection issue={issue} />
      <IssueDevelopmentPanel issue={issue} />
      <GithubIssueCard issue={issue} />
      {issue.number !== null && (
        <p data-slot="issue-github-note" className="text-xs text-muted-foreground">
          {t('githubNote', { number: issue.number })}
        </p>
      )}
      {workspace?.external && (
        <p data-slot="issue-guest-note" className="text-xs text-amber-500">
          {t('guestNote')}
        </p>
      )}
    </>
  );

  return (
    <div data-slot="issue-page" data-issue={issue.issueId} className="flex h-full min-h-0 flex-col overflow-y-auto lg:flex-row">
      <div className="lg:hidden border-b border-border px-4 py-2">
        <button type="button" aria-expanded={detailsOpen} className="text-sm font-medium" onClick={() => setDetailsOpen((open) => !open)}>
          {t('details')}
        </button>
        {detailsOpen && <div className="mt-2 flex flex-col gap-4">{side}</div>}
      </div>
      <main className="mx-auto flex w-full min-w-0 max-w-[760px] flex-1 flex-col gap-4 px-6 py-4">
        <header className="flex items-center gap-2 text-sm">
          <Button type="button" variant="ghost" size="sm" onClick={goBack}>
            {t('back')}
          </Button>
          {ref && <span className="font-mono text-muted-foreground">{ref}</span>}
          <SyncStateBadge state={issue.syncState} />
          <div className="ml-auto">
            <IssueShareLinkButton issueId={issue.issueId} projectId={issue.projectId} title={issue.title} />
          </div>
        </header>
        <div className="flex items-start gap-2">
          {status && <StatusIcon status={status} size={17} className="mt-2" />}
          <EditableTitle
            value={issue.title}
            placeholder={t('titlePlaceholder')}
            editLabel={t('editTitle')}
            onSave={(title) => update.mutate({ issueId: issue.issueId, title }, { onError: failed })}
          />
        </div>
        {detail.isLoading ? (
          <p className="text-sm text-muted-foreground">{tc('loading')}</p>
        ) : (
          <EditableDescription
            body={detail.data?.body ?? ''}
            render={render}
            uploading={uploads.uploading}
            uploads={{ attach: uploads.onAttachFiles, pending: uploads.pending, failed: uploads.failed }}
            onSave={(body) => update.mutate({ issueId: issue.issueId, body }, { onError: failed })}
          />
        )}
        <IssueFixSummary issue={issue} />
        <IssueRelationsPanel issue={issue} />
        <IssueActivity issue={issue} commentId={commentId} fromShare={fromShare} />
      </main>
      <aside data-slot="issue-side" className="hidden w-[300px] shrink-0 flex-col gap-4 border-l border-border px-4 py-4 lg:flex">
        {side}
      </aside>
    </div>
  );
}
