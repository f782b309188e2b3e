import { useQueryClient } from '@tanstack/react-query';
import { CheckIcon } from 'lucide-react';
import { useState } from 'react';
import { useLocale, useTranslations } from 'use-intl';
import { useProjectLimit } from '../billing/hooks';
import { useCurrentWorkspace } from '../context/hooks';
import { workNavStore } from '../context/work-nav-store';
import { Link, useRouter } from '../router/nav-adapter';
import { FormDialog } from '../ui/form-dialog';
import { Input, Label, Switch } from '../ui/inputs';
import { useToast } from '../ui/toast';
import { createProjectRepo, useCreateProject } from './api';
import { PROJECT_COLORS, projectKeyOf, slugOf } from './rules';

export function ColorChoice({ colors, value, onChange, label }: { colors: readonly string[]; value: string; onChange(color: string): void; label: string }) {
  return (
    <div role="radiogroup" aria-label={label} className="flex gap-2">
      {colors.map((color) => (
        <button
          key={color}
          type="button"
          role="radio"
          aria-checked={value === color}
          aria-label={color}
          onClick={() => onChange(color)}
          className="flex size-7 items-center justify-center rounded-full border border-border"
          style={{ background: color }}
        >
          {value === color && <CheckIcon className="size-4 text-white" />}
        </button>
      ))}
    </div>
  );
}

/** Creates a project of the current workspace, with its documentation repository unless switched off. */
export function NewProjectDialog({ open, onOpenChange }: { open: boolean; onOpenChange(open: boolean): void }) {
  const t = useTranslations('NewProject');
  const tCommon = useTranslations('common');
  const locale = useLocale();
  const toast = useToast();
  const router = useRouter();
  const queryClient = useQueryClient();
  const workspace = useCurrentWorkspace();
  const limit = useProjectLimit(open ? workspace?.id : undefined);
  const create = useCreateProject();
  const [name, setName] = useState('');
  const [typedKey, setTypedKey] = useState<string | null>(null);
  const [color, setColor] = useState<string>(PROJECT_COLORS[0]);
  const [vault, setVault] = useState(true);
  const key = typedKey ?? projectKeyOf(name);
  const slug = slugOf(name);

  const reset = () => {
    setName('');
    setTypedKey(null);
    setColor(PROJECT_COLORS[0]);
    setVault(true);
  };
  const submit = () => {
    if (!workspace || !name.trim() || limit.reached) return;
    create.mutate(
      { workspaceId: workspace.id, name: name.trim(), key, color },
      {
        onSuccess: async ({ projectId, optimisticId }) => {
          workNavStore.getState().setProject(projectId ?? optimisticId);
          toast(t('toastCreated', { name: name.trim() }));
          if (vault && projectId) {
            try {
              await createProjectRepo(queryClient, projectId, locale);
            } catch (error) {
              toast(tCommon('actionFailed', { message: error instanceof Error ? error.message : String(error) }), 'error');
            }
          }
          reset();
          onOpenChange(false);
          router.push('/issues');
        },
        onError: (error) => toast(tCommon('actionFailed', { message: error.message }), 'error'),
      },
    );
  };

  return (
    <FormDialog
      open={open}
      onOpenChange={(next) => {
        if (!next) reset();
        onOpenChange(next);
      }}
      title={t('title')}
      subtitle={t('subtitle')}
      width={520}
      submitLabel={t('submit')}
      submitDisabled={!name.trim() || limit.reached || !workspace}
      onSubmit={submit}
      busy={create.isPending}
      busyLabel={t('creating')}
      footerLeft={<span className="text-xs text-muted-foreground">{t('footnote', { workspace: workspace?.name ?? '', slug })}</span>}
    >
      <div data-slot="new-project-form" className="flex flex-col gap-4">
        {limit.reached && (
          <div role="alert" data-slot="project-limit" className="rounded-md border border-warning/50 bg-warning/10 px-3 py-2 text-sm">
            <div className="font-medium">{t('limitTitle')}</div>
            <div className="text-muted-foreground">{t('limitBody', { limit: limit.limit ?? 0, count: limit.count })}</div>
            <Link href="/billing" className="text-primary hover:underline" onClick={() => onOpenChange(false)}>
              {t('limitUpgrade')}
            </Link>
          </div>
        )}
        <div className="flex flex-col gap-1.5">
          <Label htmlFor="new-project-name">{t('nameLabel')}</Label>
          <Input id="new-project-name" autoFocus value={name} placeholder={t('namePlaceholder')} onChange={(e) => setName(e.target.value)} />
        </div>
        <div className="flex flex-col gap-1.5">
          <Label htmlFor="new-project-key">{t('keyLabel')}</Label>
          <Input id="new-project-key" className="font-mono uppercase" value={key} placeholder={t('keyPlaceholder')} onChange={(e) => setTypedKey(e.target.value.toUpperCase())} />
        </div>
        <div className="flex flex-col gap-1.5">
          <Label>{t('colorLabel')}</Label>
          <ColorChoice colors={PROJECT_COLORS} value={color} onChange={setColor} label={t('colorLabel')} />
        </div>
        <div className="flex items-center justify-between gap-4 rounded-md border border-border px-3 py-2">
          <div>
            <div className="text-sm font-medium">{t('vaultTitle')}</div>
            <div className="text-xs text-muted-foreground">{t('vaultSub', { slug })}</div>
          </div>
          <Switch aria-label={t('vaultTitle')} checked={vault} onCheckedChange={setVault} />
        </div>
      </div>
    </FormDialog>
  );
}
