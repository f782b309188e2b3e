// The cloud's personal-access-token service and the cloud MCP server's address.
// The calls go through the window's fetch with the session's bearer only.
import { getSupabaseClient } from '../../app/cloud/client';
import { supabaseConfig } from '../../app/cloud/config';

export type McpScope = 'mcp:read' | 'mcp:write';

export interface McpTokenSummary {
  id: string;
  name: string;
  tokenPrefix: string;
  scopes: string[];
}

export interface IssuedMcpToken {
  id: string;
  secret: string;
  tokenPrefix: string;
}

const withoutTrailingSlash = (value: string) => value.replace(/\/+$/, '');

/** The base address of the cloud's edge functions. */
export function functionsBaseUrl(): string {
  return `${withoutTrailingSlash(supabaseConfig().url)}/functions/v1`;
}

interface McpEnv {
  NEXT_PUBLIC_MCP_URL?: string;
  EXPO_PUBLIC_MCP_URL?: string;
}

/** The cloud MCP server's address for a build environment: its configured base, else the functions, then "/mcp". */
export function mcpEndpointUrlFor(env: McpEnv, functionsBase: string): string {
  const configured = [env.NEXT_PUBLIC_MCP_URL, env.EXPO_PUBLIC_MCP_URL]
    .map((value) => (value === undefined ? '' : withoutTrailingSlash(value)))
    .find((value) => value !== '');
  return `${configured ?? functionsBase}/mcp`;
}

/** The cloud MCP server's address of this build. */
export function mcpEndpointUrl(): string {
  return mcpEndpointUrlFor(import.meta.env as McpEnv, functionsBaseUrl());
}

/** The bearer of the signed-in session; fails with "not authenticated" without one. */
export async function mcpAuthHeaders(): Promise<Record<string, string>> {
  const { data } = await getSupabaseClient().auth.getSession();
  const token = data.session?.access_token;
  if (!token) throw new Error('not authenticated');
  return { authorization: `Bearer ${token}` };
}

const patUrl = () => `${functionsBaseUrl()}/mcp-oauth/pat`;

async function resultOf<T>(response: Response): Promise<T> {
  return ((await response.json()) as { result: T }).result;
}

export async function listMcpTokens(): Promise<McpTokenSummary[]> {
  const headers = await mcpAuthHeaders();
  const response = await fetch(patUrl(), { method: 'GET', headers });
  if (!response.ok) throw new Error(`failed to list tokens: ${response.status}`);
  return resultOf<McpTokenSummary[]>(response);
}

export async function createMcpToken(name: string, scopes: readonly McpScope[]): Promise<IssuedMcpToken> {
  const headers = await mcpAuthHeaders();
  const response = await fetch(patUrl(), {
    method: 'POST',
    headers: { ...headers, 'content-type': 'application/json' },
    body: JSON.stringify({ name, scopes }),
  });
  if (!response.ok) throw new Error(`failed to create token: ${response.status}`);
  return resultOf<IssuedMcpToken>(response);
}

export async function revokeMcpToken(id: string): Promise<void> {
  const headers = await mcpAuthHeaders();
  const response = await fetch(`${patUrl()}/${encodeURIComponent(id)}`, { method: 'DELETE', headers });
  if (!response.ok) throw new Error(`failed to revoke token: ${response.status}`);
}
