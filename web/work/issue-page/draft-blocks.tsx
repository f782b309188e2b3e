// A draft's side-panel blocks: link it to a repository (with an optional working branch), or delete it.
import { useState } from 'react';
import { useTranslations } from 'use-intl';
import { errorMessage } from '../../app/desktop/bridge';
import { Button } from '../../app/ui/button';
import { toastStore } from '../../app/ui/toast';
import { useProjects } from '../../app/work/hooks';
import type { Issue } from '../../app/work/issues';
import { useDeleteDraft, usePublishDraft } from '../../app/work/issue-writes';
import { OptionPicker } from '../pickers/option-picker';
import { titleSlug } from './rules';

const NOT_LINKED = '__none__';

export function DraftBlocks({ issue, onDeleted }: { issue: Issue; onDeleted(): void }) {
  const t = useTranslations('IssuePage');
  const tc = useTranslations('common');
  const project = useProjects().find((entry) => entry.id === issue.projectId);
  const repos = project?.repos ?? [];
  const [repositoryId, setRepositoryId] = useState<string | null>(null);
  const [branch, setBranch] = useState(() => titleSlug(issue.title));
  const publish = usePublishDraft();
  const remove = useDeleteDraft();
  const busy = publish.isPending || remove.isPending;
  const failed = (error: unknown) => toastStore.getState().show(tc('actionFailed', { message: errorMessage(error) }), 'error');
  const repoLabel = (id: string | null) => {
    const repo = repos.find((entry) => entry.id === id);
    return repo ? (repo.isDocs ? t('docsRepo') : repo.name) : t('notLinked');
  };

  return (
    <>
      <section data-slot="draft-publish" aria-label={t('repository')} className="flex flex-col gap-2 text-sm">
        <h2 className="text-xs font-semibold uppercase tracking-wide text-muted-foreground">{t('repository')}</h2>
        {repos.length === 0 ? (
          <p className="text-xs text-muted-foreground">{t('noRepoToLink')}</p>
        ) : (
          <OptionPicker
            trigger={
              <Button type="button" size="sm" variant="outline" aria-label={t('repository')}>
                {repoLabel(repositoryId)}
              </Button>
            }
            options={[
              { value: NOT_LINKED, selected: repositoryId === null, label: t('notLinked') },
              ...repos.map((repo) => ({ value: repo.id, selected: repo.id === repositoryId, label: repo.isDocs ? t('docsRepo') : repo.name })),
            ]}
            onSelect={(value) => setRepositoryId(value === NOT_LINKED ? null : value)}
          />
        )}
        <label className="flex flex-col gap-1 text-xs">
          {t('branchOptional')}
          <input
            value={branch}
            onChange={(event) => setBranch(event.target.value)}
            className="rounded border border-input bg-background px-2 py-1 font-mono text-xs"
          />
        </label>
        <p className="text-xs text-muted-foreground">{t('branchHint')}</p>
        <Button
          type="button"
          size="sm"
          disabled={repositoryId === null || busy}
          onClick={() => {
            if (!repositoryId) return;
            const slug = branch.trim();
            publish.mutate(
              { draftId: issue.issueId, repositoryId, statusKey: issue.statusKey, ...(slug ? { branchSlug: slug } : {}) },
              { onError: failed },
            );
          }}
        >
          {t('linkToRepository')}
        </Button>
        <p className="text-xs text-muted-foreground">{t('linkHint')}</p>
      </section>
      <Button
        type="button"
        size="sm"
        variant="destructive"
        disabled={busy}
        onClick={() => remove.mutate({ issueId: issue.issueId }, { onSuccess: onDeleted, onError: failed })}
      >
        {t('deleteDraft')}
      </Button>
    </>
  );
}
