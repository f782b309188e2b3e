// The cloud calls of the provider flows, behind one small interface the screens receive from context.
import { createContext, useContext } from 'react';
import { getSupabaseClient } from '../cloud/client';
import { invokeEdgeFunction } from '../cloud/functions';
import { invokeCommand, isDesktop } from '../desktop/bridge';
import { OPEN_URL_COMMAND } from '../auth/oauth';
import { fetchProviderConnections, fetchWorkspaces } from '../work/fetchers';
import type { ProviderConnection, Workspace } from '../work/records';
import type { ProviderId } from './config';

export interface InstallationAccount {
  login: string;
  type: string;
  externalId: string;
  avatarUrl: string | null;
}

export interface InstallationOption {
  account: InstallationAccount;
  suspended: boolean;
  status: 'member' | 'join' | string;
  workspaceId?: string;
}

export interface ProviderOrg {
  externalId: string;
  name: string;
  kind: string;
  avatarUrl: string | null;
}

export interface ProviderRepo {
  externalId: string;
  name: string;
  defaultBranch: string;
  hasIssues: boolean;
  connected: boolean;
}

export type RepoChoice = Pick<ProviderRepo, 'externalId' | 'name' | 'defaultBranch'>;

/** What the provider screens ask of the cloud. */
export interface ProviderApi {
  startInstallationScan(redirectUri: string): Promise<string>;
  /** Null until the user approved the scan. */
  installationsResult(): Promise<InstallationOption[] | null>;
  joinInstallation(nodeId: string): Promise<string>;
  provisionInstallation(nodeId: string): Promise<string>;
  startConnect(provider: Exclude<ProviderId, 'github'>, redirectUri: string): Promise<string>;
  listConnections(): Promise<ProviderConnection[]>;
  listOrgs(connectionId: string): Promise<ProviderOrg[]>;
  createWorkspace(connectionId: string, org: ProviderOrg): Promise<string>;
  listRepos(workspaceId: string): Promise<ProviderRepo[]>;
  connectRepos(workspaceId: string, repos: RepoChoice[]): Promise<void>;
  listWorkspaces(): Promise<Workspace[]>;
  /** Opens an address outside the app: the system browser in the desktop shell, else a new tab without opener. */
  openExternal(url: string): void;
}

function required<T>(value: T | undefined | null, what: string): T {
  if (value === undefined || value === null) throw new Error(`The answer has no ${what}`);
  return value;
}

const call = <T>(name: string, body: Record<string, unknown>) => invokeEdgeFunction<T>(getSupabaseClient(), name, body);

/** The provider calls through the window's cloud client. */
export const cloudProviderApi: ProviderApi = {
  async startInstallationScan(redirectUri) {
    return required((await call<{ authorizeUrl: string }>('github-installations', { action: 'start', redirectUri }))?.authorizeUrl, 'authorizeUrl');
  },
  async installationsResult() {
    const result = await call<{ installations?: InstallationOption[] } | null>('github-installations', { action: 'result' });
    return result?.installations ?? null;
  },
  async joinInstallation(nodeId) {
    return required((await call<{ workspaceId: string }>('github-installations', { action: 'join', nodeId }))?.workspaceId, 'workspaceId');
  },
  async provisionInstallation(nodeId) {
    return required((await call<{ workspaceId: string }>('github-installations', { action: 'provision', nodeId }))?.workspaceId, 'workspaceId');
  },
  async startConnect(provider, redirectUri) {
    return required((await call<{ authorizeUrl: string }>('provider-connect', { action: 'start', provider, redirectUri }))?.authorizeUrl, 'authorizeUrl');
  },
  listConnections: () => fetchProviderConnections(getSupabaseClient()),
  async listOrgs(connectionId) {
    return (await call<{ orgs: ProviderOrg[] }>('provider-connect', { action: 'list-orgs', connectionId }))?.orgs ?? [];
  },
  async createWorkspace(connectionId, org) {
    return required((await call<{ workspaceId: string }>('provider-connect', { action: 'create-workspace', connectionId, org }))?.workspaceId, 'workspaceId');
  },
  async listRepos(workspaceId) {
    return (await call<{ repos: ProviderRepo[] }>('provider-connect', { action: 'list-repos', workspaceId }))?.repos ?? [];
  },
  async connectRepos(workspaceId, repos) {
    await call('provider-connect', { action: 'connect-repos', workspaceId, repos });
  },
  listWorkspaces: () => fetchWorkspaces(getSupabaseClient()),
  openExternal(url) {
    if (isDesktop()) void invokeCommand(OPEN_URL_COMMAND, { url }).catch(() => undefined);
    else window.open(url, '_blank', 'noopener,noreferrer');
  },
};

export const ProviderApiContext = createContext<ProviderApi>(cloudProviderApi);

export const useProviderApi = () => useContext(ProviderApiContext);

/** Query keys of the connect flow; all under "provider-connect". */
export const providerConnectKeys = {
  all: ['provider-connect'] as const,
  authorization: (provider: string, redirect: string) => ['provider-connect', 'authorization', provider, redirect] as const,
  orgs: (connectionId: string) => ['provider-connect', 'orgs', connectionId] as const,
  repos: (workspaceId: string) => ['provider-connect', 'repos', workspaceId] as const,
};
