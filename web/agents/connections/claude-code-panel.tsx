// Claude Code on this machine: found or not, and the registration of both MCP servers with it.
import { useQueryClient } from '@tanstack/react-query';
import { CheckCircle2, Terminal } from 'lucide-react';
import { useTranslations } from 'use-intl';
import { isDesktop } from '../../app/desktop/bridge';
import { Button } from '../../app/ui/button';
import { SettingsCard } from '../../app/ui/settings';
import { useClaudeCodeRegistration } from './claude-code-registration';
import { mcpTokenKeys } from './token-keys';

export const CLAUDE_CODE_INSTALL_COMMAND = 'npm install -g @anthropic-ai/claude-code';

function ClaudeCodeCard() {
  const t = useTranslations('ClaudeCode');
  const { status, cliVersion, error, register } = useClaudeCodeRegistration();
  const client = useQueryClient();
  // A registration replaces its token, whatever its outcome: the token list below is stale after it.
  const connect = async () => {
    await register();
    void client.invalidateQueries({ queryKey: mcpTokenKeys.all });
  };
  return (
    <SettingsCard data-slot="claude-code-panel" data-status={status} className="flex flex-col gap-3 p-4">
      <div className="flex items-start gap-3">
        <Terminal className="mt-0.5 size-5 shrink-0" aria-hidden />
        <div className="min-w-0">
          <h2 className="text-sm font-medium">{t('title')}</h2>
          <p className="text-xs text-muted-foreground">{t('description')}</p>
        </div>
      </div>
      {status === 'detecting' && <p className="text-sm text-muted-foreground">{t('detecting')}</p>}
      {status === 'not-found' && (
        <div className="flex flex-col gap-2 text-sm">
          <p>{t('notFound')}</p>
          <code className="rounded bg-muted px-2 py-1 font-mono text-xs">{CLAUDE_CODE_INSTALL_COMMAND}</code>
        </div>
      )}
      {status === 'registered' && (
        <p className="flex items-start gap-2 text-sm">
          <CheckCircle2 className="mt-0.5 size-4 shrink-0 text-emerald-600" aria-hidden />
          <span>{t('connected')}</span>
        </p>
      )}
      {(status === 'ready' || status === 'registering' || status === 'error') && (
        <div className="flex flex-col gap-2">
          {cliVersion !== null && <p className="text-sm">{t('detected', { version: cliVersion })}</p>}
          {error !== null && (
            <p role="alert" className="text-sm text-destructive">
              {error}
            </p>
          )}
          <div>
            <Button type="button" size="sm" disabled={status === 'registering'} onClick={() => void connect()}>
              {status === 'registering' ? t('connecting') : status === 'error' ? t('retry') : t('connect')}
            </Button>
          </div>
          <p className="text-xs text-muted-foreground">{t('hint')}</p>
        </div>
      )}
    </SettingsCard>
  );
}

export function ClaudeCodePanel() {
  if (!isDesktop()) return null;
  return <ClaudeCodeCard />;
}
