import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeNative } from '../testing/fake-native';
import { createChannel, errorMessage, invokeCommand, isDesktop, subscribeEvent } from './bridge';

let native: FakeNative;
let logged: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  native = new FakeNative().install();
  logged = vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  FakeNative.uninstall();
  vi.restoreAllMocks();
});

describe('invokeCommand', () => {
  it('passes the arguments and resolves to the reply', async () => {
    native.handle('list_vaults', () => [{ name: 'notes' }]);
    await expect(invokeCommand('list_vaults', { includeHidden: true })).resolves.toEqual([{ name: 'notes' }]);
    expect(native.calls).toEqual([{ cmd: 'list_vaults', args: { includeHidden: true } }]);
  });

  it.each([
    ['a plain string', 'vault not found: notes'],
    ['an error object', new Error('missing argument vaultName')],
  ])('a failure given as %s becomes an error carrying the text unchanged, logged first', async (_, failure) => {
    const text = errorMessage(failure);
    native.handle('read_document', () => {
      throw failure;
    });
    const error = await invokeCommand('read_document', { path: 'a.md' }).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(Error);
    expect((error as Error).message).toBe(text);
    expect(logged).toHaveBeenCalledTimes(1);
    expect(logged.mock.calls[0][0]).toBe(`[module=native-bridge command=read_document message=${text}] native command failed`);
  });

  it('fails and logs the same way outside the desktop shell', async () => {
    FakeNative.uninstall();
    expect(isDesktop()).toBe(false);
    await expect(invokeCommand('list_vaults')).rejects.toThrow('the desktop bridge is not available');
    expect(logged).toHaveBeenCalledTimes(1);
  });
});

describe('errorMessage', () => {
  it.each([
    [new TypeError('bad'), 'bad'],
    [{ message: 'from another realm' }, 'from another realm'],
    ['text', 'text'],
    [42, '42'],
    [null, 'null'],
  ])('%s gives %s', (value, expected) => {
    expect(errorMessage(value)).toBe(expected);
  });
});

describe('subscribeEvent', () => {
  it('delivers payloads until disposed', async () => {
    const seen: unknown[] = [];
    const dispose = subscribeEvent('local-mcp:open', (payload) => seen.push(payload), '[test]');
    await vi.waitFor(() => expect(native.listenerCount('local-mcp:open')).toBe(1));
    native.deliver('local-mcp:open', { path: 'a.md' });
    dispose();
    native.deliver('local-mcp:open', { path: 'b.md' });
    expect(seen).toEqual([{ path: 'a.md' }]);
    expect(native.listenerCount('local-mcp:open')).toBe(0);
  });

  it('removes a subscription that resolves after its owner was disposed; the handler never runs', async () => {
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const realListen = native.listen.bind(native);
    vi.spyOn(native, 'listen').mockImplementation(async (event, handler) => {
      await gate;
      return realListen(event, handler);
    });
    const handler = vi.fn();
    const dispose = subscribeEvent('tray:open-meetings', handler, '[test]');
    dispose();
    release();
    await new Promise((resolve) => setTimeout(resolve, 0));
    native.deliver('tray:open-meetings');
    expect(handler).not.toHaveBeenCalled();
    expect(native.listenerCount('tray:open-meetings')).toBe(0);
  });

  it('logs a failed subscription with the owner prefix and the event name', async () => {
    vi.spyOn(native, 'listen').mockRejectedValue('no such event');
    subscribeEvent('meeting-prompt:accepted', () => {}, '[meeting-prompt]');
    await vi.waitFor(() =>
      expect(logged).toHaveBeenCalledWith('[meeting-prompt] failed to listen for meeting-prompt:accepted:', 'no such event'),
    );
  });
});

describe('createChannel', () => {
  it('hands each channel message to the handler in order', () => {
    const seen: unknown[] = [];
    const channel = createChannel((message) => seen.push(message));
    native.send(channel, { kind: 'status' });
    native.send(channel, { kind: 'exit' });
    expect(seen).toEqual([{ kind: 'status' }, { kind: 'exit' }]);
  });
});
