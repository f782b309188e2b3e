import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { WebSocketServer } from 'ws';
import { answerText, type LocalCloud } from './handler.js';

export interface RunningServer {
  url: string;
  port: number;
  close(): Promise<void>;
}

/** A request body over the limit: answered 413 without reading the rest. */
class BodyTooLarge extends Error {}

const LOOPBACK_HOST = /^(127\.0\.0\.1|localhost|\[::1\])(:\d{1,5})?$/i;

/**
 * Only loopback names may reach the server: a page of another site whose name was made to point at
 * 127.0.0.1 (DNS rebinding) sends its own name as Host and is turned away.
 */
export function loopbackHost(host: string | undefined): boolean {
  return !!host && LOOPBACK_HOST.test(host);
}

/**
 * Reads a request body of at most `maxBody` bytes. A larger one is refused as soon as its declared
 * length or the bytes received pass the limit; whatever still arrives is discarded unread.
 */
function readBody(req: IncomingMessage, maxBody: number): Promise<Buffer> {
  return new Promise((resolve, reject) => {
    if (Number(req.headers['content-length'] ?? 0) > maxBody) {
      req.resume();
      reject(new BodyTooLarge());
      return;
    }
    const chunks: Buffer[] = [];
    let size = 0;
    let over = false;
    req.on('data', (chunk: Buffer) => {
      if (over) return;
      size += chunk.length;
      if (size > maxBody) {
        over = true;
        chunks.length = 0;
        reject(new BodyTooLarge());
        return;
      }
      chunks.push(chunk);
    });
    req.on('end', () => !over && resolve(Buffer.concat(chunks)));
    req.on('error', reject);
  });
}

/**
 * The request as the cloud takes it: without a body, which the cloud gets as the bytes read here
 * (`fetchRead`), so a request to an edge function makes and reads no stream.
 */
async function toRequest(req: IncomingMessage, origin: string, maxBody: number): Promise<{ request: Request; body: Uint8Array<ArrayBuffer> }> {
  const headers = new Headers();
  for (const [k, v] of Object.entries(req.headers)) {
    if (Array.isArray(v)) v.forEach((x) => headers.append(k, x));
    else if (v !== undefined) headers.set(k, v);
  }
  const hasBody = req.method !== 'GET' && req.method !== 'HEAD';
  const body = hasBody ? await readBody(req, maxBody) : null;
  const request = new Request(new URL(req.url ?? '/', origin), { method: req.method, headers });
  return { request, body: body ? new Uint8Array(body) : new Uint8Array() };
}

async function sendResponse(res: ServerResponse, response: Response, head: boolean): Promise<void> {
  const headers: Record<string, string | string[]> = {};
  response.headers.forEach((v, k) => {
    headers[k] = k in headers ? ([] as string[]).concat(headers[k], v) : v;
  });
  res.writeHead(response.status, headers);
  if (head || !response.body) res.end();
  else res.end(answerText(response) ?? Buffer.from(await response.arrayBuffer()));
}

/** Serves the cloud on the loopback interface: HTTP for the APIs and WebSocket for realtime. */
export async function listen(cloud: LocalCloud, port = 0, host = '127.0.0.1'): Promise<RunningServer> {
  let origin = '';
  const maxBody = cloud.settings.maxBodyBytes;
  const server: Server = createServer((req, res) => {
    if (!loopbackHost(req.headers.host)) {
      res.writeHead(421, { 'content-type': 'application/json; charset=utf-8', connection: 'close' });
      res.end(JSON.stringify({ message: 'Misdirected request: only loopback host names are served' }));
      return;
    }
    toRequest(req, origin, maxBody)
      .then(({ request, body }) => cloud.fetchRead(request, body))
      .then((response) => sendResponse(res, response, req.method === 'HEAD'))
      .catch((e) => {
        if (e instanceof BodyTooLarge) {
          // The rest of the body is not read; the connection ends after the answer.
          res.writeHead(413, { 'content-type': 'application/json; charset=utf-8', connection: 'close' });
          res.end(JSON.stringify({ message: `Payload too large: the limit is ${maxBody} bytes` }));
          return;
        }
        console.error('[local-cloud] server error:', e);
        if (!res.headersSent) res.writeHead(500);
        res.end();
      });
  });
  const wss = new WebSocketServer({
    noServer: true,
    maxPayload: maxBody,
    handleProtocols: (protocols) => (protocols.has('phoenix') ? 'phoenix' : false),
  });
  server.on('upgrade', (req, socket, head) => {
    if (!loopbackHost(req.headers.host)) {
      socket.end('HTTP/1.1 421 Misdirected Request\r\nconnection: close\r\ncontent-length: 0\r\n\r\n');
      return;
    }
    const url = new URL(req.url ?? '/', origin);
    if (cloud.livekit.upgrade(req, socket, head, url)) return;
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
