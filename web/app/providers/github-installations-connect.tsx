import { Building2Icon, Loader2Icon, UserIcon } from 'lucide-react';
import { useQueryClient } from '@tanstack/react-query';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslations } from 'use-intl';
import { errorMessage, isDesktop } from '../desktop/bridge';
import { Button } from '../ui/button';
import { useGithubWorkspacePolling, useWorkspaces } from '../work/hooks';
import { workKeys } from '../work/keys';
import { useProviderApi, type InstallationOption } from './api';
import { GITHUB_NEW_ORGANIZATION_URL, githubInstallUrl, installationRedirectUri, providerAppConfig, type ProviderAppConfig } from './config';

export const GITHUB_POPUP_NAME = 'vexlor-github';
export const GITHUB_POPUP_FEATURES = 'popup,width=680,height=820';
export const RESULT_POLL_MS = 2_500;
export const POPUP_CHECK_MS = 2_500;
export const SCAN_LIMIT_MS = 120_000;
export const INSTALLATIONS_MESSAGE_TYPE = 'vexlor:github-installations';

type Phase = 'idle' | 'starting' | 'waiting' | 'list';

export interface GithubInstallationsConnectProps {
  active: boolean;
  onConnected(workspaceId: string, name: string): void;
  /** The build's provider settings (tests give their own). */
  config?: ProviderAppConfig;
}

/**
 * Lets the user pick a GitHub account where the App is installed: a scan authorised in a popup (or
 * the system browser inside the desktop shell, where only polling tells when it is done), then the
 * installations with Open, Join or Set up.
 */
export function GithubInstallationsConnect({ active, onConnected, config = providerAppConfig }: GithubInstallationsConnectProps) {
  const t = useTranslations('GithubInstallations');
  const tc = useTranslations('ProviderConnect');
  const api = useProviderApi();
  const redirect = installationRedirectUri(undefined, config);
  const installUrl = githubInstallUrl(config);
  const workspaces = useWorkspaces();

  const [phase, setPhase] = useState<Phase>('idle');
  const [error, setError] = useState<string | null>(null);
  const [installations, setInstallations] = useState<InstallationOption[]>([]);
  const [busyNode, setBusyNode] = useState<string | null>(null);
  const [knownWorkspaceIds, setKnownWorkspaceIds] = useState<string[] | null>(null);
  const popup = useRef<Window | null>(null);
  const authorizeUrl = useRef<string | null>(null);
  const connected = useRef(onConnected);
  connected.current = onConnected;
  // The wait's timers must not restart when the component renders again.
  const texts = useRef(t);
  texts.current = t;
  const queryClient = useQueryClient();

  const openAuthorization = useCallback(
    (url: string) => {
      if (popup.current && !popup.current.closed) {
        popup.current.location.href = url;
        popup.current.focus?.();
        return;
      }
      popup.current = null;
      if (isDesktop()) api.openExternal(url);
      else {
        popup.current = window.open(url, GITHUB_POPUP_NAME, GITHUB_POPUP_FEATURES);
        if (!popup.current) api.openExternal(url);
      }
    },
    [api],
  );

  const scan = async () => {
    if (!redirect) return;
    setError(null);
    setInstallations([]);
    // Opened empty at the click, so the browser lets it open; it gets its address once `start` answers.
    popup.current = isDesktop() ? null : window.open('', GITHUB_POPUP_NAME, GITHUB_POPUP_FEATURES);
    setPhase('starting');
    try {
      const url = await api.startInstallationScan(redirect);
      authorizeUrl.current = url;
      if (popup.current && !popup.current.closed) popup.current.location.href = url;
      else {
        popup.current = null;
        api.openExternal(url);
      }
      setPhase('waiting');
    } catch (failure) {
      popup.current?.close();
      popup.current = null;
      setPhase('idle');
      setError(errorMessage(failure));
    }
  };

  // The wait: `result` every 2.5 s, at once on the return page's message or when the popup is found
  // closed, until an answer with data, a failure or the time limit.
  useEffect(() => {
    if (!active || phase !== 'waiting') return;
    let stopped = false;
    let asking = false;
    const end = (next: Phase, text: string | null) => {
      stopped = true;
      setPhase(next);
      setError(text);
    };
    const ask = async () => {
      if (stopped || asking) return;
      asking = true;
      try {
        const found = await api.installationsResult();
        if (stopped) return;
        if (found) {
          setInstallations(found);
          end('list', null);
        }
      } catch {
        if (!stopped) end('idle', texts.current('scanFailed'));
      } finally {
        asking = false;
      }
    };
    // Asked 2.5 s after the previous answer, so a slow answer never piles up requests.
    let poll: ReturnType<typeof setTimeout> | undefined;
    const schedule = () => {
      poll = setTimeout(() => {
        void ask().then(() => {
          if (!stopped) schedule();
        });
      }, RESULT_POLL_MS);
    };
    schedule();
    const popupCheck = setInterval(() => {
      if (popup.current && popup.current.closed) {
        popup.current = null;
        void ask();
      }
    }, POPUP_CHECK_MS);
    const limit = setTimeout(() => {
      if (!stopped) end('idle', texts.current('timeout'));
    }, SCAN_LIMIT_MS);
    const onMessage = (event: MessageEvent) => {
      if (event.origin !== window.location.origin) return;
      const data = event.data as { type?: unknown; status?: unknown } | null;
      if (!data || typeof data !== 'object' || data.type !== INSTALLATIONS_MESSAGE_TYPE) return;
      if (data.status === 'success') void ask();
      else end('idle', texts.current('scanFailed'));
    };
    window.addEventListener('message', onMessage);
    return () => {
      stopped = true;
      clearTimeout(poll);
      clearInterval(popupCheck);
      clearTimeout(limit);
      window.removeEventListener('message', onMessage);
    };
  }, [active, phase, api]);

  useGithubWorkspacePolling(active ? knownWorkspaceIds : null, (workspace) => {
    setKnownWorkspaceIds(null);
    connected.current(workspace.id, workspace.name);
  });

  const choose = async (option: InstallationOption) => {
    if (option.suspended || busyNode !== null) return;
    const name = option.account.login;
    if (option.status === 'member') {
      if (option.workspaceId) onConnected(option.workspaceId, name);
      return;
    }
    setBusyNode(option.account.externalId);
    setError(null);
    const joining = option.status === 'join';
    try {
      const workspaceId = joining
        ? await api.joinInstallation(option.account.externalId)
        : await api.provisionInstallation(option.account.externalId);
      void queryClient.invalidateQueries({ queryKey: workKeys.workspaces() });
      onConnected(workspaceId, name);
    } catch {
      setError(joining ? t('joinFailed') : t('setupFailed'));
    } finally {
      setBusyNode(null);
    }
  };

  const startInstallWait = () => {
    setKnownWorkspaceIds(workspaces.map((workspace) => workspace.id));
  };

  if (knownWorkspaceIds) {
    return (
      <div data-slot="github-install-wait" className="flex flex-col gap-3">
        <p className="flex items-center gap-2 text-sm font-medium">
          <Loader2Icon className="size-4 animate-spin" aria-hidden />
          {t('installWaitingTitle')}
        </p>
        <p className="text-sm text-muted-foreground">{t('installWaitingBody')}</p>
        {installUrl && (
          <a className="text-sm text-primary hover:underline" href={installUrl} target="_blank" rel="noopener noreferrer">
            {t('reopenInstall')}
          </a>
        )}
      </div>
    );
  }

  return (
    <div data-slot="github-installations" data-phase={phase} className="flex flex-col gap-4">
      {phase === 'idle' && (
        <div className="flex flex-col gap-3">
          <p className="text-sm text-muted-foreground">{t('intro')}</p>
          <Button type="button" disabled={!redirect} onClick={() => void scan()}>
            {t('scan')}
          </Button>
        </div>
      )}
      {(phase === 'starting' || phase === 'waiting') && (
        <div data-slot="github-scan-wait" className="flex flex-col gap-2">
          <p className="flex items-center gap-2 text-sm font-medium">
            <Loader2Icon className="size-4 animate-spin" aria-hidden />
            {t('waitingTitle')}
          </p>
          <p className="text-sm text-muted-foreground">{t('waitingBody')}</p>
          <Button
            type="button"
            variant="link"
            className="self-start px-0"
            disabled={phase === 'starting'}
            onClick={() => authorizeUrl.current && openAuthorization(authorizeUrl.current)}
          >
            {t('reopen')}
          </Button>
        </div>
      )}
      {error && (
        <p role="alert" className="text-sm text-notification">
          {error}
        </p>
      )}
      {phase === 'list' && (
        <div data-slot="github-installation-list" className="flex flex-col gap-2">
          <p className="text-sm font-medium">{t('listTitle')}</p>
          {installations.length === 0 ? (
            <p className="text-sm text-muted-foreground">{t('empty')}</p>
          ) : (
            <ul className="flex flex-col gap-1.5">
              {installations.map((option) => {
                const organization = option.account.type === 'organization';
                const busy = busyNode === option.account.externalId;
                return (
                  <li
                    key={option.account.externalId}
                    data-installation={option.account.login}
                    className="flex items-center gap-3 rounded-md border border-border px-3 py-2"
                  >
                    {option.account.avatarUrl ? (
                      <img src={option.account.avatarUrl} alt="" className="size-7 rounded-md" />
                    ) : (
                      <span aria-hidden className="flex size-7 items-center justify-center rounded-md bg-secondary">
                        {organization ? <Building2Icon className="size-4" /> : <UserIcon className="size-4" />}
                      </span>
                    )}
                    <span className="min-w-0 flex-1">
                      <span className="block truncate text-sm font-medium">{option.account.login}</span>
                      <span className="block text-xs text-muted-foreground">
                        {organization ? tc('organization') : tc('personal')}
                        {option.suspended && t('suspended')}
                      </span>
                    </span>
                    <Button
                      type="button"
                      size="sm"
                      variant={option.status === 'member' ? 'outline' : 'default'}
                      disabled={option.suspended || busyNode !== null}
                      onClick={() => void choose(option)}
                    >
                      {busy && <Loader2Icon className="animate-spin" aria-hidden />}
                      {option.status === 'member' ? t('open') : option.status === 'join' ? t('join') : t('setUp')}
                    </Button>
                  </li>
                );
              })}
            </ul>
          )}
          <Button type="button" variant="link" className="self-start px-0" disabled={busyNode !== null} onClick={() => void scan()}>
            {t('rescan')}
          </Button>
        </div>
      )}
      <footer className="flex flex-col gap-1 border-t border-border pt-3 text-sm text-muted-foreground">
        <p>
          {t('notListed')}{' '}
          {installUrl ? (
            <a className="text-primary hover:underline" href={installUrl} target="_blank" rel="noopener noreferrer" onClick={startInstallWait}>
              {t('installLink')}
            </a>
          ) : (
            <span>{t('slugMissing')}</span>
          )}
        </p>
        <p>
          {t('noOrgYet')}{' '}
          <a className="text-primary hover:underline" href={GITHUB_NEW_ORGANIZATION_URL} target="_blank" rel="noopener noreferrer">
            {t('createOrg')}
          </a>
        </p>
      </footer>
    </div>
  );
}
