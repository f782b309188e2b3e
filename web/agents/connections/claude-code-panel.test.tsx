// @vitest-environment node
import '../../app/testing/dom-in-node';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import type { ReactNode } from 'react';
import { IntlProvider } from 'use-intl';
import { afterAll, afterEach, beforeAll, beforeEach, expect, it, vi } from 'vitest';
import { setSupabaseClientForTests, type CloudClient } from '../../app/cloud/client';
import { getMergedCatalog } from '../../app/i18n/catalog';
import { FakeNative } from '../../app/testing/fake-native';
import { DEMO_USERS, signedInClient, startLocalCloud, type LocalCloud } from '../../app/testing/local-cloud';
import desktopEn from '../../i18n/desktop/en.json';
import { listMcpTokens, revokeMcpToken } from '../settings/mcp-tokens';
import { ClaudeCodePanel } from './claude-code-panel';

// The Claude Code card by status, as the user reads it: a fake bridge answers the shell's commands,
// the in-process local cloud keeps the tokens.

vi.setConfig({ testTimeout: 30_000, hookTimeout: 120_000 });

const C = desktopEn.ClaudeCode;

let cloud: LocalCloud;
let demo: CloudClient;

beforeAll(async () => {
  cloud = await startLocalCloud();
  demo = await signedInClient(cloud, DEMO_USERS.a.email);
}, 120_000);
afterAll(async () => {
  setSupabaseClientForTests(null);
  await cloud?.close();
});
beforeEach(() => {
  setSupabaseClientForTests(demo);
  vi.stubGlobal('fetch', (input: string, init?: RequestInit) => cloud.fetch(input, init));
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(async () => {
  cleanup();
  FakeNative.uninstall();
  for (const token of await listMcpTokens()) await revokeMcpToken(token.id);
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

function Providers({ children }: { children: ReactNode }) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  return (
    <QueryClientProvider client={client}>
      <IntlProvider locale="en" messages={getMergedCatalog('en')}>
        {children}
      </IntlProvider>
    </QueryClientProvider>
  );
}

const panel = () => document.querySelector('[data-slot="claude-code-panel"]') as HTMLElement;

it('without the CLI: the install line and no button', async () => {
  new FakeNative().handle('detect_claude_cli', () => ({ found: false, path: null, version: null })).install();
  render(<ClaudeCodePanel />, { wrapper: Providers });
  expect(screen.getByText(C.detecting)).toBeTruthy();
  await screen.findByText(C.notFound);
  expect(screen.getByText('npm install -g @anthropic-ai/claude-code').tagName).toBe('CODE');
  expect(panel().querySelector('button')).toBeNull();
});

it('a failed detection shows its message and Retry, which registers; the button reads Connecting… meanwhile', async () => {
  let release: () => void = () => {};
  const held = new Promise<void>((resolve) => {
    release = resolve;
  });
  new FakeNative()
    .handle('detect_claude_cli', () => {
      throw 'permission denied';
    })
    .handle('register_claude_mcp', async () => {
      await held;
      return 'ok';
    })
    .handle('register_local_mcp', () => 'ok')
    .install();
  render(<ClaudeCodePanel />, { wrapper: Providers });
  await screen.findByText('permission denied');
  expect(screen.queryByText(/Claude Code detected/)).toBeNull();
  expect(screen.getByText(C.hint)).toBeTruthy();
  fireEvent.click(screen.getByRole('button', { name: C.retry }));
  const busy = (await screen.findByRole('button', { name: C.connecting })) as HTMLButtonElement;
  expect(busy.disabled).toBe(true);
  expect(screen.queryByText('permission denied')).toBeNull();
  release();
  await screen.findByText(C.connected);
  expect(panel().querySelector('button')).toBeNull();
});

it('a found CLI shows its version; a refused registration keeps it, shows the shell\'s message and offers Retry', async () => {
  new FakeNative()
    .handle('detect_claude_cli', () => ({ found: true, path: '/usr/bin/claude', version: '2.1.0 (Claude Code)' }))
    .handle('register_claude_mcp', () => {
      throw 'invalid Vexlor PAT';
    })
    .install();
  render(<ClaudeCodePanel />, { wrapper: Providers });
  await screen.findByText('Claude Code detected (2.1.0 (Claude Code))');
  fireEvent.click(screen.getByRole('button', { name: C.connect }));
  await screen.findByText('invalid Vexlor PAT');
  expect(screen.getByText('Claude Code detected (2.1.0 (Claude Code))')).toBeTruthy();
  expect(screen.getByRole('button', { name: C.retry })).toBeTruthy();
});
