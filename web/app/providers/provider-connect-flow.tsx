import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { Building2Icon, CheckIcon, Loader2Icon, UserIcon } from 'lucide-react';
import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslations } from 'use-intl';
import { errorMessage } from '../desktop/bridge';
import { logger } from '../log/logger';
import { Button } from '../ui/button';
import { cn } from '../ui/cn';
import { workKeys } from '../work/keys';
import type { ProviderConnection } from '../work/records';
import { providerConnectKeys, useProviderApi, type ProviderOrg } from './api';
import { PROVIDER_NAMES, providerAppConfig, redirectUri, type ProviderAppConfig, type ProviderId } from './config';

export const CONNECTION_POLL_MS = 3_000;
export const AUTHORIZATION_STALE_MS = 5 * 60_000;

export type ConnectProvider = Exclude<ProviderId, 'github'>;

export interface ProviderConnectFlowProps {
  provider: ConnectProvider;
  active: boolean;
  onConnected(workspaceId: string, name: string): void;
  config?: ProviderAppConfig;
}

/** The connection of a provider: the last one listed for it. */
export function connectionOf(connections: readonly ProviderConnection[], provider: string): ProviderConnection | undefined {
  return connections.filter((connection) => connection.provider === provider).at(-1);
}

/**
 * GitLab and Bitbucket: authorise a connection in the browser, pick a group to create the workspace
 * from, then pick its repositories to connect.
 */
export function ProviderConnectFlow({ provider, active, onConnected, config = providerAppConfig }: ProviderConnectFlowProps) {
  const t = useTranslations('ProviderConnect');
  const api = useProviderApi();
  const queryClient = useQueryClient();
  const name = PROVIDER_NAMES[provider];
  const redirect = redirectUri(undefined, config);

  const connections = useQuery({ queryKey: workKeys.providerConnections(), queryFn: () => api.listConnections(), enabled: active });
  const connection = connectionOf(connections.data ?? [], provider);
  const [chosen, setChosen] = useState<{ workspaceId: string; name: string } | null>(null);
  const [knownIds, setKnownIds] = useState<string[] | null>(null);

  const authorization = useQuery({
    queryKey: providerConnectKeys.authorization(provider, redirect ?? ''),
    queryFn: () => api.startConnect(provider, redirect ?? ''),
    enabled: active && connections.isFetched && !connection && !!redirect,
    staleTime: AUTHORIZATION_STALE_MS,
    gcTime: 0,
    retry: false,
  });

  // After the click: read the connections every 3 s until a new one of this provider shows up.
  useEffect(() => {
    if (!active || !knownIds) return;
    const known = new Set(knownIds);
    let stopped = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const poll = async () => {
      try {
        const fresh = await api.listConnections();
        if (stopped) return;
        if (fresh.some((candidate) => candidate.provider === provider && !known.has(candidate.id))) {
          stopped = true;
          queryClient.setQueryData(workKeys.providerConnections(), fresh);
          void queryClient.invalidateQueries({ queryKey: workKeys.providerConnections() });
          setKnownIds(null);
          return;
        }
      } catch (error) {
        logger.warn('[features/provider-connect] connection polling failed:', { error: errorMessage(error) });
      }
      if (!stopped) timer = setTimeout(() => void poll(), CONNECTION_POLL_MS);
    };
    timer = setTimeout(() => void poll(), CONNECTION_POLL_MS);
    return () => {
      stopped = true;
      clearTimeout(timer);
    };
  }, [active, knownIds, api, provider, queryClient]);

  if (chosen) {
    return <RepoStep workspaceId={chosen.workspaceId} onDone={() => onConnected(chosen.workspaceId, chosen.name)} />;
  }
  if (connection) {
    return <OrgStep connectionId={connection.id} login={connection.login ?? ''} providerName={name} onChosen={setChosen} />;
  }

  const url = authorization.data;
  return (
    <div data-slot="provider-connect" data-step="connect" className="flex flex-col gap-3">
      {knownIds ? (
        <>
          <p className="flex items-center gap-2 text-sm font-medium">
            <Loader2Icon className="size-4 animate-spin" aria-hidden />
            {t('waitingTitle')}
          </p>
          <p className="text-sm text-muted-foreground">{t('waitingBody', { provider: name })}</p>
          {url && (
            <a className="text-sm text-primary hover:underline" href={url} target="_blank" rel="noopener noreferrer">
              {t('reopen')}
            </a>
          )}
        </>
      ) : !redirect ? (
        <>
          <p className="text-sm text-muted-foreground">{t('intro', { provider: name })}</p>
          <Button type="button" disabled>
            {t('connect', { provider: name })}
          </Button>
        </>
      ) : authorization.error ? (
        <p role="alert" className="text-sm text-notification">
          {errorMessage(authorization.error)}
        </p>
      ) : !url ? (
        <p className="flex items-center gap-2 text-sm text-muted-foreground">
          <Loader2Icon className="size-4 animate-spin" aria-hidden />
          {t('preparing', { provider: name })}
        </p>
      ) : (
        <>
          <p className="text-sm text-muted-foreground">{t('intro', { provider: name })}</p>
          <Button asChild>
            <a
              href={url}
              target="_blank"
              rel="noopener noreferrer"
              onClick={() => setKnownIds((connections.data ?? []).map((candidate) => candidate.id))}
            >
              {t('connect', { provider: name })}
            </a>
          </Button>
        </>
      )}
    </div>
  );
}

function OrgStep({
  connectionId,
  login,
  providerName,
  onChosen,
}: {
  connectionId: string;
  login: string;
  providerName: string;
  onChosen(choice: { workspaceId: string; name: string }): void;
}) {
  const t = useTranslations('ProviderConnect');
  const api = useProviderApi();
  const queryClient = useQueryClient();
  const orgs = useQuery({ queryKey: providerConnectKeys.orgs(connectionId), queryFn: () => api.listOrgs(connectionId) });
  const create = useMutation({
    mutationFn: (org: ProviderOrg) => api.createWorkspace(connectionId, org),
    onSuccess: (workspaceId, org) => {
      void queryClient.invalidateQueries({ queryKey: workKeys.workspaces() });
      onChosen({ workspaceId, name: org.name });
    },
  });

  return (
    <div data-slot="provider-connect" data-step="orgs" className="flex flex-col gap-3">
      <p className="text-sm text-muted-foreground">{t('connectedAs', { provider: providerName, login })}</p>
      <p className="text-sm font-medium">{t('chooseOrg')}</p>
      {orgs.isPending ? (
        <p className="text-sm text-muted-foreground">{t('loadingOrgs')}</p>
      ) : orgs.error ? (
        <p role="alert" className="text-sm text-notification">
          {errorMessage(orgs.error)}
        </p>
      ) : orgs.data.length === 0 ? (
        <p className="text-sm text-muted-foreground">{t('noOrgs', { provider: providerName })}</p>
      ) : (
        <ul className="flex flex-col gap-1.5">
          {orgs.data.map((org) => (
            <li key={org.externalId}>
              <button
                type="button"
                data-org={org.name}
                disabled={create.isPending}
                onClick={() => create.mutate(org)}
                className="flex w-full items-center gap-3 rounded-md border border-border px-3 py-2 text-left hover:bg-accent disabled:opacity-50"
              >
                {org.avatarUrl ? (
                  <img src={org.avatarUrl} alt="" className="size-7 rounded-md" />
                ) : (
                  <span aria-hidden className="flex size-7 items-center justify-center rounded-md bg-secondary">
                    {org.kind === 'user' ? <UserIcon className="size-4" /> : <Building2Icon className="size-4" />}
                  </span>
                )}
                <span className="min-w-0 flex-1">
                  <span className="block truncate text-sm font-medium">{org.name}</span>
                  <span className="block text-xs text-muted-foreground">{org.kind === 'user' ? t('personal') : t('organization')}</span>
                </span>
              </button>
            </li>
          ))}
        </ul>
      )}
      {create.isPending && (
        <p className="flex items-center gap-2 text-sm text-muted-foreground">
          <Loader2Icon className="size-4 animate-spin" aria-hidden />
          {t('creating')}
        </p>
      )}
      {create.error && (
        <p role="alert" className="text-sm text-notification">
          {errorMessage(create.error)}
        </p>
      )}
    </div>
  );
}

/** The repository picker of a workspace; also what adding repositories later uses. */
export function RepoStep({ workspaceId, onDone }: { workspaceId: string; onDone(): void }) {
  const t = useTranslations('ProviderConnect');
  const api = useProviderApi();
  const queryClient = useQueryClient();
  const repos = useQuery({ queryKey: providerConnectKeys.repos(workspaceId), queryFn: () => api.listRepos(workspaceId) });
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const done = useRef(onDone);
  done.current = onDone;

  // Only what is chosen and not connected yet is sent, even if a choice got connected meanwhile.
  const choices = useMemo(
    () => (repos.data ?? []).filter((repo) => selected.has(repo.externalId) && !repo.connected),
    [repos.data, selected],
  );
  const connect = useMutation({
    mutationFn: () =>
      api.connectRepos(
        workspaceId,
        choices.map(({ externalId, name, defaultBranch }) => ({ externalId, name, defaultBranch })),
      ),
    onSuccess: async () => {
      await Promise.all([
        queryClient.invalidateQueries({ queryKey: providerConnectKeys.repos(workspaceId) }),
        queryClient.invalidateQueries({ queryKey: workKeys.workspaceRepos(workspaceId) }),
        queryClient.invalidateQueries({ queryKey: workKeys.linkableRepos(workspaceId) }),
      ]);
      done.current();
    },
  });

  const toggle = (id: string) =>
    setSelected((current) => {
      const next = new Set(current);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });

  return (
    <div data-slot="provider-connect" data-step="repos" className="flex flex-col gap-3">
      <div>
        <p className="text-sm font-medium">{t('chooseRepos')}</p>
        <p className="text-sm text-muted-foreground">{t('reposHint')}</p>
      </div>
      {repos.isPending ? (
        <p className="text-sm text-muted-foreground">{t('loadingRepos')}</p>
      ) : repos.error ? (
        <p role="alert" className="text-sm text-notification">
          {errorMessage(repos.error)}
        </p>
      ) : repos.data.length === 0 ? (
        <p className="text-sm text-muted-foreground">{t('noRepos')}</p>
      ) : (
        <ul className="flex flex-col gap-1.5">
          {repos.data.map((repo) => {
            const on = repo.connected || selected.has(repo.externalId);
            return (
              <li key={repo.externalId}>
                <button
                  type="button"
                  role="switch"
                  aria-checked={on}
                  data-repo={repo.name}
                  disabled={repo.connected || connect.isPending}
                  onClick={() => toggle(repo.externalId)}
                  className={cn(
                    'flex w-full items-start gap-3 rounded-md border px-3 py-2 text-left disabled:opacity-60',
                    on ? 'border-primary' : 'border-border hover:bg-accent',
                  )}
                >
                  <span
                    aria-hidden
                    className={cn('mt-0.5 flex size-4 items-center justify-center rounded border', on ? 'border-primary bg-primary text-primary-foreground' : 'border-border-strong')}
                  >
                    {on && <CheckIcon className="size-3" />}
                  </span>
                  <span className="min-w-0 flex-1">
                    <span className="block truncate text-sm font-medium">{repo.name}</span>
                    {!repo.hasIssues && <span className="block text-xs text-muted-foreground">{t('issuesDisabled')}</span>}
                  </span>
                  {repo.connected && <span className="text-xs text-muted-foreground">{t('connected')}</span>}
                </button>
              </li>
            );
          })}
        </ul>
      )}
      {connect.error && (
        <p role="alert" className="text-sm text-notification">
          {errorMessage(connect.error)}
        </p>
      )}
      <Button type="button" disabled={choices.length === 0 || connect.isPending} onClick={() => connect.mutate()}>
        {connect.isPending && <Loader2Icon className="animate-spin" aria-hidden />}
        {connect.isPending ? t('connecting') : t('connectRepos', { count: choices.length })}
      </Button>
    </div>
  );
}
