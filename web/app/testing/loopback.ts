import { createServer, type IncomingMessage, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import WebSocket from 'ws';
import { createCloudClient, type CloudClient } from '../cloud/client';
import type { SessionStorage } from '../cloud/session-storage';

export interface Loopback {
  url: string;
  requests: Array<{ method: string; path: string; body: string; authorization: string | undefined }>;
  close(): Promise<void>;
}

/** A real HTTP server on 127.0.0.1 with a free port, answering through `handler`. */
export async function startLoopback(
  handler: (request: IncomingMessage & { body: string }, response: ServerResponse) => void,
): Promise<Loopback> {
  const requests: Loopback['requests'] = [];
  const server = createServer((request, response) => {
    let body = '';
    request.setEncoding('utf8');
    request.on('data', (chunk: string) => (body += chunk));
    request.on('end', () => {
      requests.push({ method: request.method ?? '', path: request.url ?? '', body, authorization: request.headers.authorization });
      handler(Object.assign(request, { body }), response);
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}`,
    requests,
    close: () =>
      new Promise<void>((resolve, reject) => {
        server.closeAllConnections();
        server.close((error) => (error ? reject(error) : resolve()));
      }),
  };
}

export function sendJson(response: ServerResponse, status: number, value: unknown): void {
  response.writeHead(status, { 'Content-Type': 'application/json' });
  response.end(JSON.stringify(value));
}

/** Session storage in memory, for clients made in tests. */
export function memorySessionStorage(initial: Record<string, string> = {}): SessionStorage & { items: Map<string, string> } {
  const items = new Map(Object.entries(initial));
  return {
    items,
    getItem: async (key) => items.get(key) ?? null,
    setItem: async (key, value) => void items.set(key, value),
    removeItem: async (key) => void items.delete(key),
  };
}

/** A cloud client for Node tests: session in memory, WebSocket from `ws`. */
export function testCloudClient(url: string, storage: SessionStorage = memorySessionStorage(), publishableKey = 'sb_publishable_test'): CloudClient {
  return createCloudClient({ url, publishableKey }, { storage, webSocket: WebSocket });
}

/** Web storage in memory, for Node tests of code that keeps state in local storage. */
export class MemoryWebStorage implements Storage {
  private readonly items = new Map<string, string>();
  get length(): number {
    return this.items.size;
  }
  clear(): void {
    this.items.clear();
  }
  getItem(key: string): string | null {
    return this.items.get(key) ?? null;
  }
  key(index: number): string | null {
    return [...this.items.keys()][index] ?? null;
  }
  removeItem(key: string): void {
    this.items.delete(key);
  }
  setItem(key: string, value: string): void {
    this.items.set(key, String(value));
  }
}
