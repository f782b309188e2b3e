// The cloud MCP endpoint with a ready-made Claude Code command, and the user's personal access
// tokens for MCP clients: list, generate (the secret is shown once) and revoke.
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { AlertTriangle, KeyRound, Plus, Sparkles, Terminal, Trash2 } from 'lucide-react';
import { useState } from 'react';
import { useTranslations } from 'use-intl';
import { Button } from '../../app/ui/button';
import { Input } from '../../app/ui/inputs';
import { createMcpToken, listMcpTokens, mcpEndpointUrl, revokeMcpToken, type IssuedMcpToken, type McpScope } from '../settings/mcp-tokens';
import { CopyField } from './copy-button';
import { mcpTokenKeys } from './token-keys';

export { mcpTokenKeys };

export const DEFAULT_TOKEN_NAME = 'New token';

/** The command that adds the endpoint to Claude Code; the placeholder is for the user to replace. */
export function claudeMcpAddCommand(endpoint: string): string {
  return `claude mcp add --transport http vexlor ${endpoint} --header "Authorization: Bearer <token>"`;
}

/** What a generation asks for: the trimmed name or the default one, and the scopes. */
export function tokenRequest(name: string, allowWrites: boolean): { name: string; scopes: McpScope[] } {
  const trimmed = name.trim();
  return { name: trimmed === '' ? DEFAULT_TOKEN_NAME : trimmed, scopes: allowWrites ? ['mcp:read', 'mcp:write'] : ['mcp:read'] };
}

export function McpConnectPanel() {
  const t = useTranslations('McpConnect');
  const common = useTranslations('common');
  const client = useQueryClient();
  const [name, setName] = useState('');
  const [allowWrites, setAllowWrites] = useState(true);
  const [created, setCreated] = useState<IssuedMcpToken | null>(null);
  const endpoint = mcpEndpointUrl();
  const tokens = useQuery({ queryKey: mcpTokenKeys.all, queryFn: listMcpTokens });

  const generate = useMutation({
    // The answer carries the secret: the query client drops it as soon as the panel is gone.
    gcTime: 0,
    mutationFn: () => {
      const request = tokenRequest(name, allowWrites);
      return createMcpToken(request.name, request.scopes);
    },
    onSuccess: (token) => {
      setCreated(token);
      setName('');
      void client.invalidateQueries({ queryKey: mcpTokenKeys.all });
    },
  });
  const revoke = useMutation({
    mutationFn: (id: string) => revokeMcpToken(id),
    onSuccess: () => void client.invalidateQueries({ queryKey: mcpTokenKeys.all }),
  });

  const list = tokens.data ?? [];
  return (
    <section data-slot="mcp-connect-panel" className="flex flex-col gap-5">
      <header className="flex flex-col gap-1">
        <h1 className="flex items-center gap-2 text-xl font-semibold">
          <Sparkles className="size-5" aria-hidden />
          {t('title')}
        </h1>
        <p className="text-sm text-muted-foreground">{t('description')}</p>
      </header>

      <div data-slot="mcp-endpoint" className="flex flex-col gap-2">
        <h2 className="flex items-center gap-2 text-sm font-medium">
          <Terminal className="size-4" aria-hidden />
          {t('endpointTitle')}
        </h2>
        <p className="text-xs text-muted-foreground">{t('endpointHint')}</p>
        <CopyField value={endpoint} label={common('copy')} />
        <p className="text-xs text-muted-foreground">{t('claudeCommandHint')}</p>
        <CopyField value={claudeMcpAddCommand(endpoint)} label={common('copy')} />
        <p className="text-xs text-muted-foreground">{t('oauthHint')}</p>
      </div>

      <div data-slot="mcp-tokens" className="flex flex-col gap-2">
        <h2 className="flex items-center gap-2 text-sm font-medium">
          <KeyRound className="size-4" aria-hidden />
          {t('tokensTitle')}
        </h2>
        <p className="text-xs text-muted-foreground">{t('tokensHint')}</p>
        <form
          className="flex flex-wrap items-center gap-2"
          onSubmit={(event) => {
            event.preventDefault();
            if (!generate.isPending) generate.mutate();
          }}
        >
          <Input
            aria-label={t('tokenName')}
            placeholder={t('namePlaceholder')}
            className="h-8 min-w-0 flex-1"
            value={name}
            onChange={(event) => setName(event.target.value)}
          />
          <label className="flex items-center gap-1.5 text-sm">
            <input type="checkbox" checked={allowWrites} onChange={(event) => setAllowWrites(event.target.checked)} />
            {t('allowWrites')}
          </label>
          <Button type="submit" size="sm" disabled={generate.isPending}>
            <Plus aria-hidden />
            {t('generate')}
          </Button>
        </form>
        {created !== null && (
          <div data-slot="mcp-token-created" className="flex flex-col gap-2 rounded-md border border-amber-500/40 bg-amber-500/10 p-3">
            <p className="flex items-center gap-2 text-xs text-amber-700 dark:text-amber-400">
              <AlertTriangle className="size-3.5 shrink-0" aria-hidden />
              {t('copyNow')}
            </p>
            <CopyField value={created.secret} label={common('copy')} />
          </div>
        )}
        {generate.isError && (
          <p role="alert" className="text-xs text-destructive">
            {t('createFailed')}
          </p>
        )}
        {tokens.isPending ? (
          <p className="text-sm text-muted-foreground">{common('loading')}</p>
        ) : list.length === 0 ? (
          <p className="text-sm text-muted-foreground">{t('noTokens')}</p>
        ) : (
          <ul className="flex flex-col divide-y divide-border rounded-md border border-border">
            {list.map((token) => (
              <li key={token.id} data-slot="mcp-token-row" className="flex items-center gap-3 px-3 py-2">
                <KeyRound className="size-4 shrink-0 text-muted-foreground" aria-hidden />
                <div className="min-w-0 flex-1">
                  <div className="truncate text-sm">{token.name}</div>
                  <div className="truncate font-mono text-xs text-muted-foreground">{`${token.tokenPrefix}\u2026 \u00b7 ${token.scopes.join(' ')}`}</div>
                </div>
                <Button
                  type="button"
                  variant="ghost"
                  size="icon"
                  className="size-8"
                  aria-label={t('revoke')}
                  title={t('revoke')}
                  disabled={revoke.isPending}
                  onClick={() => revoke.mutate(token.id)}
                >
                  <Trash2 className="size-4" aria-hidden />
                </Button>
              </li>
            ))}
          </ul>
        )}
      </div>
    </section>
  );
}
