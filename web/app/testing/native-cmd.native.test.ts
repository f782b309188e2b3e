import appConfig from '../../../config/app.json';
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { protectedSessionStorage } from '../cloud/session-storage';
import { createChannel, emitEvent, invokeCommand, listenEvent } from '../desktop/bridge';
import { createWindow, focusWindow, windowExists } from '../desktop/windows';
import { NATIVE_CMD_SKIP_REASON, installNativeCmd, isVexlorCmdBuilt, type NativeCmd } from './native-cmd';

const built = isVexlorCmdBuilt();
let native: NativeCmd | undefined;

beforeAll(async () => {
  if (built) native = await installNativeCmd();
});

afterAll(async () => {
  await native?.close();
});

beforeEach((ctx) => {
  ctx.skip(!built, NATIVE_CMD_SKIP_REASON);
  vi.spyOn(console, 'error').mockImplementation(() => {});
  return () => vi.restoreAllMocks();
});

describe('invokeCommand on vexlor-cmd', () => {
  it('lists no vaults on a fresh data folder', async () => {
    await expect(invokeCommand('list_vaults')).resolves.toEqual([]);
  });

  it.each([
    ['sync_vault', { vaultName: 'nope', message: 'x' }, 'vault not found: nope'],
    ['sync_vault', { message: 'x' }, 'invalid args `vaultName` for command `sync_vault`: command sync_vault missing required key vaultName'],
    ['clone_vault', { url: 'file:///etc', name: 'x' }, 'unsupported repository url: file:///etc'],
    ['List_Vaults', {}, 'Command List_Vaults not found'],
  ])('%s %j fails with the native text', async (command, args, text) => {
    const failure = await invokeCommand(command, args).catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe(text);
  });

  it('carries a native event to listeners and a page event round through the shell', async () => {
    const accepted = new Promise((resolve) => void listenEvent('meeting-prompt:accepted', resolve));
    const pinged = new Promise((resolve) => void listenEvent('test:ping', resolve));
    await invokeCommand('meeting_prompt_accept', { workspaceId: 'w1', projectId: 'p1' });
    await emitEvent('test:ping', [1, 2]);
    await expect(accepted).resolves.toEqual({ workspaceId: 'w1', projectId: 'p1' });
    await expect(pinged).resolves.toEqual([1, 2]);
  });

  it('keeps protected storage in memory, out of the native process', async () => {
    const before = native?.shell.calls.length ?? 0;
    await protectedSessionStorage.setItem('sb-test-auth-token', '{"access_token":"t"}');
    await expect(protectedSessionStorage.getItem('sb-test-auth-token')).resolves.toBe('{"access_token":"t"}');
    expect(native?.shell.secrets.get('sb-test-auth-token')).toBe('{"access_token":"t"}');
    await protectedSessionStorage.removeItem('sb-test-auth-token');
    await expect(protectedSessionStorage.getItem('sb-test-auth-token')).resolves.toBeNull();
    expect(native?.shell.calls.slice(before).map((call) => call.cmd)).toEqual([
      'secret_store_set',
      'secret_store_get',
      'secret_store_delete',
      'secret_store_get',
    ]);
    await expect(native?.cmd.send('secret_store_get', { key: 'sb-test-auth-token' })).resolves.toEqual({
      err: 'protected storage is unavailable',
    });
  });
});

describe('the shell facilities in memory', () => {
  const call = {
    label: 'call-0f8fad5b',
    url: 'index.html#/call/0f8fad5b',
    title: 'Call',
    width: 800,
    height: 600,
    minWidth: 400,
    minHeight: 300,
  };

  it('creates a window once, announcing the outcome by event', async () => {
    await expect(windowExists(call.label)).resolves.toBe(false);
    await expect(createWindow(call)).resolves.toEqual({ created: true });
    await expect(windowExists(call.label)).resolves.toBe(true);
    await expect(focusWindow(call.label)).resolves.toBeNull();
    await expect(createWindow(call)).resolves.toEqual({
      created: false,
      event: { label: call.label, error: `a window labelled ${call.label} exists` },
    });
    await expect(focusWindow('call-gone')).rejects.toThrow('window not found');
  });

  it.each([
    ['plugin:opener|open_url', { url: 'https://example.com/a' }, { ok: null }],
    ['plugin:opener|open_url', { url: 'file:///etc/passwd' }, { err: 'Not allowed to open url file:///etc/passwd' }],
    ['plugin:app|version', {}, { ok: appConfig.version }],
    ['plugin:deep-link|get_current', {}, { ok: null }],
    ['plugin:app|register_listener', {}, { err: 'Command plugin:app|register_listener not found' }],
    ['plugin:shell|execute', { program: 'sh' }, { err: 'Command plugin:shell|execute not allowed by ACL' }],
    ['plugin:webview|create_webview_window', { options: { label: 'x', url: 'https://evil.example/' } },
      { err: 'a window can only show a page of the app, not https://evil.example/' }],
  ])('%s %j answers %j', async (command, args, expected) => {
    const outcome = await invokeCommand(command, args).then(
      (ok) => ({ ok }),
      (error: Error) => ({ err: error.message }),
    );
    expect(outcome).toEqual(expected);
  });

  it('sends events to a listener registered with a channel until it unlistens', async () => {
    const heard: unknown[] = [];
    const handler = createChannel((message) => heard.push(message));
    const id = await invokeCommand<number>('plugin:event|listen', { event: 'test:watched', handler });
    await emitEvent('test:watched', 'first');
    await invokeCommand('plugin:event|unlisten', { eventId: id });
    await emitEvent('test:watched', 'second');
    await native?.settled();
    expect(heard).toEqual([{ event: 'test:watched', payload: 'first', id }]);
  });

  it('records the links it opened', async () => {
    await invokeCommand('plugin:opener|open_url', { url: 'http://127.0.0.1:9/recorded' });
    expect(native?.shell.openedUrls.at(-1)).toBe('http://127.0.0.1:9/recorded');
    expect(native?.cmd.unexpected).toEqual([]);
  });
});
