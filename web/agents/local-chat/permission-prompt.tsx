import { useTranslations } from 'use-intl';
import { Button } from '../../app/ui/button';
import type { AgentPermissionRequest } from './chat-model';

const variantOf = (kind: string) => (kind.startsWith('reject') ? 'ghost' : kind === 'allow_always' ? 'outline' : 'default');

/** The agent's oldest open permission request, with one button per offered answer. */
export function PermissionPrompt({
  permission,
  extraCount,
  onRespond,
}: {
  permission: AgentPermissionRequest;
  extraCount: number;
  onRespond(requestId: string, optionId: string): void;
}) {
  const t = useTranslations('LocalAgentChat');
  return (
    <div data-slot="permission-prompt" role="alert" className="mx-3 mb-2 rounded-md border border-amber-500/50 bg-amber-500/10 p-2 text-xs">
      <p className="mb-2">
        {t('permissionRequested', { title: permission.title })}
        {extraCount > 0 ? ` (+${extraCount})` : ''}
      </p>
      <div className="flex flex-wrap justify-end gap-1.5">
        {permission.options.map((option) => (
          <Button
            key={option.optionId}
            type="button"
            size="sm"
            variant={variantOf(option.kind)}
            className="h-7 px-2 text-xs"
            data-kind={option.kind}
            onClick={() => onRespond(permission.id, option.optionId)}
          >
            {option.name}
          </Button>
        ))}
      </div>
    </div>
  );
}
