// @vitest-environment node
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { DEMO_PASSWORD, DEMO_USERS, FunctionError, RawAnswer, localCloudClient, startLocalCloud, type LocalCloud } from '../testing/local-cloud';
import { startLoopback, testCloudClient, type Loopback } from '../testing/loopback';
import { setSupabaseClientForTests, type CloudClient } from './client';
import { FunctionInvokeError, invokeEdgeFunction, invokeWorkFunction, requestRepoToken } from './functions';

let cloud: LocalCloud;
let client: CloudClient;
// Answers a 500 with an HTML page, as a failing gateway does.
let htmlServer: Loopback;
const seen: Array<{ action: unknown; userId: string }> = [];

beforeAll(async () => {
  cloud = await startLocalCloud({
    probe: {
      actions: {
        echo: (args, ctx) => {
          seen.push({ action: args.action, userId: ctx.userId });
          return args;
        },
        read: () => {
          throw new FunctionError(404, 'not found');
        },
        bare: () => new RawAnswer({ ok: true }),
      },
    },
    'github-connect': {
      actions: {
        'repo-token': () => {
          throw new FunctionError(403, 'forbidden');
        },
      },
    },
  });
  client = localCloudClient(cloud);
  const { error } = await client.auth.signInWithPassword({ email: DEMO_USERS.a.email, password: DEMO_PASSWORD });
  if (error) throw error;
  setSupabaseClientForTests(client);
  htmlServer = await startLoopback((_request, response) => {
    response.writeHead(500, { 'Content-Type': 'text/html' });
    response.end('<html><body>Internal Server Error</body></html>');
  });
  vi.spyOn(console, 'error').mockImplementation(() => {});
}, 180_000);

afterAll(async () => {
  setSupabaseClientForTests(null);
  vi.restoreAllMocks();
  await htmlServer?.close();
  await client?.auth.signOut();
  await cloud?.close();
});

async function failure(call: Promise<unknown>): Promise<unknown> {
  return call.then(
    () => expect.fail('the call succeeded'),
    (error: unknown) => error,
  );
}

describe('invokeEdgeFunction', () => {
  it('sends the action envelope with the session and answers the result', async () => {
    await expect(invokeEdgeFunction(client, 'probe', { action: 'echo', workspaceId: 'w1' })).resolves.toEqual({ action: 'echo', workspaceId: 'w1' });
    expect(seen.at(-1)).toEqual({ action: 'echo', userId: DEMO_USERS.a.id });
  });

  it('a 404 with a JSON error gives status 404, its text as detail and in the message', async () => {
    const error = await failure(invokeEdgeFunction(client, 'probe', { action: 'read' }));
    expect(error).toBeInstanceOf(FunctionInvokeError);
    expect(error).toMatchObject({
      name: 'FunctionInvokeError',
      status: 404,
      detail: 'not found',
      message: 'Edge Function returned a non-2xx status code (not found)',
    });
  });

  it('a 500 with an HTML body gives the detail "HTTP 500"', async () => {
    const error = await failure(invokeEdgeFunction(testCloudClient(htmlServer.url), 'probe', { action: 'read' }));
    expect(error).toMatchObject({ status: 500, detail: 'HTTP 500', message: 'Edge Function returned a non-2xx status code (HTTP 500)' });
  });

  it('a server that is down gives no status and no detail', async () => {
    const down = await startLoopback(() => {});
    await down.close();
    const error = await failure(invokeEdgeFunction(testCloudClient(down.url), 'probe', { action: 'read' }));
    expect(error).toMatchObject({
      name: 'FunctionInvokeError',
      status: null,
      detail: null,
      message: 'Failed to send a request to the Edge Function',
    });
  });
});

it('a 2xx answer without result answers nothing from both wrappers', async () => {
  await expect(invokeEdgeFunction(client, 'probe', { action: 'bare' })).resolves.toBeUndefined();
  await expect(invokeWorkFunction('probe', { action: 'bare' })).resolves.toBeUndefined();
});

describe('invokeWorkFunction', () => {
  it("uses the window's client and raises a plain error with the detail in parentheses", async () => {
    await expect(invokeWorkFunction('probe', { action: 'echo' })).resolves.toEqual({ action: 'echo' });
    const error = await failure(invokeWorkFunction('no-such-function', { action: 'setStatus' }));
    expect(error).not.toBeInstanceOf(FunctionInvokeError);
    expect((error as Error).message).toBe('Edge Function returned a non-2xx status code (function not found)');
    expect(error).not.toHaveProperty('status');
  });
});

describe('requestRepoToken', () => {
  it('turns a 403 for code into repo_clone_forbidden', async () => {
    const error = await failure(requestRepoToken({ owner: 'acme', scope: 'code' }));
    expect((error as Error).message).toBe('repo_clone_forbidden');
    expect((error as Error).cause).toBeInstanceOf(FunctionInvokeError);
  });

  it('raises the function error itself for docs', async () => {
    const error = await failure(requestRepoToken({ owner: 'acme', scope: 'docs' }));
    expect(error).toMatchObject({ name: 'FunctionInvokeError', status: 403, detail: 'forbidden' });
  });
});
