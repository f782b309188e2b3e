// The changes of a pull request: line counts, branch and author, its description and the first
// changed files, with a way to the full diff on the git host.
import { useTranslations } from 'use-intl';
import { errorMessage } from '../../../app/desktop/bridge';
import { usePrFiles, type PullRequest } from '../../../app/work/development';
import { useStatusOptions } from '../../../app/work/issue-hooks';
import { useCurrentProjectId } from '../../../app/context/hooks';
import { useBodyReferences } from '../../display/body-references';
import { IssueMarkdownBody } from '../../display/issue-markdown-body';
import { fileStatusMark, githubFilesUrl } from './dev-rules';

export const CHANGES_FILE_LIMIT = 10;

export interface PrChangesPanelProps {
  pr: PullRequest;
  workspace?: { provider: string; githubOrg: string };
}

export function PrChangesPanel({ pr, workspace }: PrChangesPanelProps) {
  const t = useTranslations('IssueDevelopment');
  const statuses = useStatusOptions();
  const files = usePrFiles(pr.id);
  // Shown on the issue page, whose project is the current one.
  const references = useBodyReferences(useCurrentProjectId());
  const diffUrl = githubFilesUrl(workspace, pr.repo, pr.number);
  const list = files.data ?? [];
  return (
    <div data-slot="pr-changes" className="flex flex-col gap-2 text-xs">
      <div className="flex flex-wrap items-center gap-2 text-muted-foreground">
        <span>
          <span className="text-[#3fb97f]">+{pr.additions}</span> <span className="text-[#f4655b]">−{pr.deletions}</span>
        </span>
        <span>{t('changesLine', { branch: pr.branch ?? '', files: pr.files })}</span>
        {pr.authorLogin && <span>{t('byLogin', { login: pr.authorLogin })}</span>}
        {diffUrl && (
          <a href={diffUrl} target="_blank" rel="noreferrer noopener" className="ml-auto underline">
            {t('viewDiff')}
          </a>
        )}
      </div>
      {pr.body.trim() !== '' && <IssueMarkdownBody body={pr.body} statuses={statuses} linkIndex={references.linkIndex} mentions={references.mentions} className="text-xs" />}
      <h4 className="font-medium text-muted-foreground">{t('changedFiles')}</h4>
      {files.isPending ? (
        <p className="text-muted-foreground">{t('loadingChanges')}</p>
      ) : files.isError ? (
        <p className="text-[#f4655b]">{t('changesFailed', { message: errorMessage(files.error) })}</p>
      ) : list.length === 0 ? (
        <p className="text-muted-foreground">{t('noChangedFiles')}</p>
      ) : (
        <ul className="flex flex-col">
          {list.slice(0, CHANGES_FILE_LIMIT).map((file) => (
            <li key={file.filename} data-slot="pr-changed-file" className="flex items-center gap-2">
              <span className="w-3 font-mono text-muted-foreground">{fileStatusMark(file.status)}</span>
              <span className="min-w-0 flex-1 truncate font-mono">{file.filename}</span>
              <span className="text-[#3fb97f]">+{file.additions}</span>
              <span className="text-[#f4655b]">−{file.deletions}</span>
            </li>
          ))}
          {list.length > CHANGES_FILE_LIMIT && <li className="text-muted-foreground">{t('moreFiles', { count: list.length - CHANGES_FILE_LIMIT })}</li>}
        </ul>
      )}
    </div>
  );
}
