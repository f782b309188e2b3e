import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { WebSocketServer } from 'ws';
import type { LocalCloud } from './handler.js';

export interface RunningServer {
  url: string;
  port: number;
  close(): Promise<void>;
}

async function toRequest(req: IncomingMessage, origin: string): Promise<Request> {
  const headers = new Headers();
  for (const [k, v] of Object.entries(req.headers)) {
    if (Array.isArray(v)) v.forEach((x) => headers.append(k, x));
    else if (v !== undefined) headers.set(k, v);
  }
  const hasBody = req.method !== 'GET' && req.method !== 'HEAD';
  const chunks: Buffer[] = [];
  if (hasBody) for await (const c of req) chunks.push(c as Buffer);
  return new Request(new URL(req.url ?? '/', origin), {
    method: req.method,
    headers,
    body: hasBody && chunks.length ? Buffer.concat(chunks) : undefined,
  });
}

async function sendResponse(res: ServerResponse, response: Response, head: boolean): Promise<void> {
  const headers: Record<string, string | string[]> = {};
  response.headers.forEach((v, k) => {
    headers[k] = k in headers ? ([] as string[]).concat(headers[k], v) : v;
  });
  res.writeHead(response.status, headers);
  res.end(head || !response.body ? undefined : Buffer.from(await response.arrayBuffer()));
}

/** Serves the cloud on the loopback interface: HTTP for the APIs and WebSocket for realtime. */
export async function listen(cloud: LocalCloud, port = 0, host = '127.0.0.1'): Promise<RunningServer> {
  let origin = '';
  const server: Server = createServer((req, res) => {
    toRequest(req, origin)
      .then((request) => cloud.fetch(request))
      .then((response) => sendResponse(res, response, req.method === 'HEAD'))
      .catch((e) => {
        console.error('[local-cloud] server error:', e);
        if (!res.headersSent) res.writeHead(500);
        res.end();
      });
  });
  const wss = new WebSocketServer({
    noServer: true,
    handleProtocols: (protocols) => (protocols.has('phoenix') ? 'phoenix' : false),
  });
  server.on('upgrade', (req, socket, head) => {
    const url = new URL(req.url ?? '/', origin);
    wss.handleUpgrade(req, socket, head, (ws) => {
      const peer = cloud.acceptSocket(
        { send: (data) => ws.send(data), close: (code, reason) => ws.close(code ?? 1000, reason) },
        url,
      );
      if (!peer) {
        ws.close(1008, 'invalid api key');
        return;
      }
      ws.on('message', (data, isBinary) => {
        const buf = Array.isArray(data) ? Buffer.concat(data) : Buffer.from(data as ArrayBuffer);
        peer.receive(isBinary ? new Uint8Array(buf) : buf.toString('utf8'));
      });
      ws.on('close', () => peer.closed());
      ws.on('error', () => peer.closed());
    });
  });
  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => resolve());
  });
  const actual = (server.address() as AddressInfo).port;
  origin = `http://${host}:${actual}`;
  return {
    url: origin,
    port: actual,
    close: () =>
      new Promise<void>((resolve) => {
        for (const client of wss.clients) client.terminate();
        wss.close();
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}
