import { useState } from 'react';
import { useTranslations } from 'use-intl';
import { FormDialog } from '../ui/form-dialog';
import { Input, Label } from '../ui/inputs';
import { useToast } from '../ui/toast';
import { useDefineStatus } from './api';
import { Choice } from './choice';
import { ColorChoice } from './new-project-dialog';
import { STATUS_CATEGORIES, STATUS_COLORS, slugOf, type NewStatusCategory } from './rules';

export function NewStatusDialog({ open, onOpenChange, projectId, statusCount }: { open: boolean; onOpenChange(open: boolean): void; projectId: string; statusCount: number }) {
  const t = useTranslations('NewStatus');
  const tCommon = useTranslations('common');
  const toast = useToast();
  const define = useDefineStatus();
  const [name, setName] = useState('');
  const [color, setColor] = useState<string>(STATUS_COLORS[0]);
  const [category, setCategory] = useState<NewStatusCategory>('IN_PROGRESS');
  const key = slugOf(name);
  const reset = () => {
    setName('');
    setColor(STATUS_COLORS[0]);
    setCategory('IN_PROGRESS');
  };
  const submit = () =>
    define.mutate(
      { projectId, key, name: name.trim(), color, category, order: statusCount },
      {
        onSuccess: () => {
          toast(t('toastAdded', { key }));
          reset();
          onOpenChange(false);
        },
        onError: (error) => toast(tCommon('actionFailed', { message: error.message }), 'error'),
      },
    );
  return (
    <FormDialog open={open} onOpenChange={onOpenChange} title={t('title')} width={470} submitLabel={t('submit')} submitDisabled={!name.trim()} onSubmit={submit} busy={define.isPending}>
      <div className="flex flex-col gap-4">
        <div className="flex flex-col gap-1.5">
          <Label htmlFor="new-status-name">{t('nameLabel')}</Label>
          <Input id="new-status-name" autoFocus value={name} placeholder={t('namePlaceholder')} onChange={(e) => setName(e.target.value)} />
          <span className="text-xs text-muted-foreground">{t('labelHint', { key })}</span>
        </div>
        <div className="flex flex-col gap-1.5">
          <Label>{t('colorLabel')}</Label>
          <ColorChoice colors={STATUS_COLORS} value={color} onChange={setColor} label={t('colorLabel')} />
        </div>
        <div className="flex flex-col gap-1.5">
          <Label>{t('categoryLabel')}</Label>
          <Choice<NewStatusCategory> label={t('categoryLabel')} value={category} onChange={setCategory} options={STATUS_CATEGORIES.map((c) => ({ value: c, label: t(`category_${c}`) }))} />
        </div>
      </div>
    </FormDialog>
  );
}
