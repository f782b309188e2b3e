// "/views": the user's saved views; opening one ("/views?shared={id}") is the shared view page's.
import { Share2Icon, Trash2Icon } from 'lucide-react';
import { useTranslations } from 'use-intl';
import { errorMessage } from '../../app/desktop/bridge';
import { useRouter } from '../../app/router/nav-adapter';
import { Button } from '../../app/ui/button';
import { useToast } from '../../app/ui/toast';
import { useProjects } from '../../app/work/hooks';
import { scopeLabel, useDeleteSavedView, useSavedViews, type SavedView } from './saved-views';

function ViewCard({ view }: { view: SavedView }) {
  const t = useTranslations('SavedViews');
  const common = useTranslations('common');
  const toast = useToast();
  const { push } = useRouter();
  const remove = useDeleteSavedView();
  const projects = useProjects();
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
          <span data-slot="saved-view-scope" className="block truncate text-xs text-muted-foreground">{scopeLabel(view, projects)}</span>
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
