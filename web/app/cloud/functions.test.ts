// @vitest-environment node
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { logger } from '../log/logger';
import { sendJson, startLoopback, testCloudClient, type Loopback } from '../testing/loopback';
import { setSupabaseClientForTests, type CloudClient } from './client';
import { FunctionInvokeError, invokeEdgeFunction, invokeWorkFunction, requestRepoToken } from './functions';

let server: Loopback;
let client: CloudClient;

beforeAll(async () => {
  server = await startLoopback((request, response) => {
    const name = request.url?.split('/functions/v1/')[1] ?? '';
    const body = request.body ? (JSON.parse(request.body) as Record<string, unknown>) : {};
    switch (name) {
      case 'missing':
        return sendJson(response, 404, { error: 'not found' });
      case 'crash':
        response.writeHead(500, { 'Content-Type': 'text/html' });
        return response.end('<html><body>Internal Server Error</body></html>');
      case 'no-result':
        return sendJson(response, 200, { ok: true });
      case 'echo':
        return sendJson(response, 200, { result: body });
      case 'github-connect':
        return sendJson(response, 403, { error: 'forbidden' });
      default:
        return sendJson(response, 500, { error: 'unexpected' });
    }
  });
  client = testCloudClient(server.url);
  setSupabaseClientForTests(client);
  vi.spyOn(logger, 'error').mockImplementation(() => {});
});

afterAll(async () => {
  setSupabaseClientForTests(null);
  vi.restoreAllMocks();
  await server.close();
});

async function failure(call: Promise<unknown>): Promise<unknown> {
  return call.then(
    () => expect.fail('the call succeeded'),
    (error: unknown) => error,
  );
}

describe('invokeEdgeFunction', () => {
  it('posts the action envelope as JSON and answers the result', async () => {
    await expect(invokeEdgeFunction(client, 'echo', { action: 'ping', workspaceId: 'w1' })).resolves.toEqual({ action: 'ping', workspaceId: 'w1' });
    const last = server.requests.at(-1)!;
    expect(last.method).toBe('POST');
    expect(last.path).toBe('/functions/v1/echo');
    expect(last.authorization).toBe('Bearer sb_publishable_test');
  });

  it.each([
    { name: 'missing', status: 404, detail: 'not found', message: 'Edge Function returned a non-2xx status code (not found)' },
    { name: 'crash', status: 500, detail: 'HTTP 500', message: 'Edge Function returned a non-2xx status code (HTTP 500)' },
  ])('a $status answer gives status $status and detail "$detail"', async ({ name, status, detail, message }) => {
    const error = await failure(invokeEdgeFunction(client, name, { action: 'read' }));
    expect(error).toBeInstanceOf(FunctionInvokeError);
    expect(error).toMatchObject({ name: 'FunctionInvokeError', status, detail, message });
  });

  it('a server that is down gives no status and no detail', async () => {
    const down = await startLoopback(() => {});
    await down.close();
    const offline = testCloudClient(down.url);
    const error = await failure(invokeEdgeFunction(offline, 'missing', { action: 'read' }));
    expect(error).toMatchObject({
      name: 'FunctionInvokeError',
      status: null,
      detail: null,
      message: 'Failed to send a request to the Edge Function',
    });
  });

  it('a 2xx answer without result answers nothing', async () => {
    await expect(invokeEdgeFunction(client, 'no-result', { action: 'x' })).resolves.toBeUndefined();
    await expect(invokeWorkFunction('no-result', { action: 'x' })).resolves.toBeUndefined();
  });
});

describe('invokeWorkFunction', () => {
  it('raises a plain error with the detail in parentheses', async () => {
    const error = await failure(invokeWorkFunction('missing', { action: 'setStatus' }));
    expect(error).not.toBeInstanceOf(FunctionInvokeError);
    expect(error).toBeInstanceOf(Error);
    expect((error as Error).message).toBe('Edge Function returned a non-2xx status code (not found)');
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
    expect(JSON.parse(server.requests.at(-1)!.body)).toEqual({ action: 'repo-token', owner: 'acme', scope: 'docs' });
  });
});
