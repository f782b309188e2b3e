import { AuthApi, type Mail } from './auth.js';
import { Catalog } from './catalog.js';
import { CheckpointWorker } from './docs/checkpoints.js';
import { defaultSettings, type CloudSettings } from './config.js';
import { openDatabase } from './database.js';
import { ANON, callerFromClaims, type Caller, type Db } from './db.js';
import { AREAS, type CloudArea } from './areas.js';
import { FunctionRegistry, type EdgeFunction } from './functions.js';
import { endCallAtLimit, mayJoinCall } from './functions/call.js';
import { RealtimeHub, type Connection, type TopicRule } from './realtime.js';
import { RestApi } from './rest.js';
import { agentSetupPage } from './standins/agent-setup.js';
import { CloudMcpStandin } from './standins/cloud-mcp.js';
import type { Standins } from './standins/index.js';
import { LiveKitStandin, type MediaOptions } from './standins/livekit/index.js';
import { ManagedAgentStandin } from './standins/managed-agent.js';
import { PaymentStandin } from './standins/payments.js';
import { ProviderStandin } from './standins/providers.js';
import { mirrorPush } from './standins/push-mirror.js';
import { MeetingTranscriber, type TranscriberOptions } from './standins/transcription.js';
import { StorageApi } from './storage.js';

export interface LocalCloudOptions {
  /** An open database with the schema applied; one is made (in memory) when absent. */
  db?: Db;
  seed?: boolean;
  settings?: Partial<CloudSettings>;
  /**
   * Extra functions and topic rules (tests); the areas of `AREAS` are always served, except that a
   * function given here takes the place of an area's function of the same name.
   */
  functions?: Record<string, EdgeFunction>;
  topicRules?: TopicRule[];
  /** The stand-ins this cloud runs (`serve` starts the git host); only the provider pages by default. */
  standins?: Partial<Standins>;
  onMail?: (mail: Mail) => void;
  /** Where the transcription stand-in finds its programs and model (Debian's by default). */
  transcription?: TranscriberOptions;
  /** How the call stand-in's media connections gather addresses. */
  callMedia?: MediaOptions;
}

const CORS_ALLOW_HEADERS =
  'authorization, apikey, content-type, accept, accept-profile, content-profile, prefer, range, x-client-info, x-upsert, x-supabase-api-version, cache-control';
const LOOPBACK_ORIGIN = /^http:\/\/(127\.0\.0\.1|localhost|\[::1\])(:\d+)?$/;

/** A browser-style WebSocket class that talks to the hub without a network. */
export type LocalWebSocketClass = new (url: string | URL, protocols?: string | string[]) => LocalWebSocketLike;
export interface LocalWebSocketLike {
  readyState: number;
  binaryType: string;
  bufferedAmount: number;
  protocol: string;
  onopen: ((ev: unknown) => void) | null;
  onmessage: ((ev: { data: unknown }) => void) | null;
  onclose: ((ev: { code: number; reason: string; wasClean: boolean }) => void) | null;
  onerror: ((ev: unknown) => void) | null;
  send(data: string | ArrayBuffer | ArrayBufferView): void;
  close(code?: number, reason?: string): void;
}

/** The text of the JSON answers this cloud made, by answer (see `answerText`). */
const answerTexts = new WeakMap<Response, string>();

/**
 * The body of an answer of this cloud when it is JSON text made here, for a server to write as it
 * is instead of reading the answer's stream; undefined for any other answer.
 */
export function answerText(response: Response): string | undefined {
  return answerTexts.get(response);
}

function json(status: number, body: unknown, headers: Record<string, string> = {}): Response {
  if (body === undefined || status === 204) return new Response(null, { status, headers });
  const text = JSON.stringify(body);
  const response = new Response(text, { status, headers: { 'content-type': 'application/json; charset=utf-8', ...headers } });
  answerTexts.set(response, text);
  return response;
}

export class LocalCloud {
  readonly settings: CloudSettings;
  readonly functions = new FunctionRegistry();
  readonly mails: Mail[] = [];
  readonly realtime: RealtimeHub;
  readonly standins: Standins;
  /** Commits the shared text of durable documents when a checkpoint is asked for. */
  readonly checkpoints: CheckpointWorker;
  /** The call service's stand-in; the loopback server hands it the "/livekit" sockets. */
  readonly livekit: LiveKitStandin;
  /** The cloud MCP server's stand-in at "/functions/v1/mcp" (personal access tokens as bearers). */
  readonly cloudMcp: CloudMcpStandin;
  private catalog!: Catalog;
  private rest: RestApi;
  private auth: AuthApi;
  private storage: StorageApi;
  private ownsDb: boolean;
  private unlistenAccess: (() => Promise<void>) | null = null;
  private stopPushMirror: (() => void) | null = null;
  private unwatchSessions: (() => Promise<void>) | null = null;

  private readonly onMail?: (mail: Mail) => void;

  /** Keeps a mail where tests read it and hands it to the mail hook. */
  private deliver(mail: Mail): void {
    this.mails.push(mail);
    this.onMail?.(mail);
  }

  private constructor(readonly db: Db, ownsDb: boolean, options: LocalCloudOptions) {
    this.ownsDb = ownsDb;
    this.onMail = options.onMail;
    this.settings = defaultSettings(options.settings);
    this.livekit = new LiveKitStandin(this.settings, options.callMedia);
    this.livekit.onLimitReached = (room) => endCallAtLimit(db, this.standins, room);
    this.livekit.mayEnter = (room, identity) => mayJoinCall(db, room, identity);
    this.standins = { calls: this.livekit, gitHost: null, providers: new ProviderStandin(db, this.settings),
      payments: new PaymentStandin(db, this.settings),
      transcription: new MeetingTranscriber(db, (userId, repositoryId, path, markdown) =>
        this.invokeAs(userId, 'document', 'PUT', { repositoryId, path, markdown }).then(() => undefined), options.transcription),
      managedAgent: new ManagedAgentStandin(db),
      ...options.standins };
    this.auth = new AuthApi(
      db,
      this.settings,
      (mail) => this.deliver(mail),
      (sessionIds) => this.realtime.revokeSessions(sessionIds),
    );
    this.checkpoints = new CheckpointWorker(db);
    this.cloudMcp = new CloudMcpStandin(db);
    this.rest = new RestApi(db, () => this.catalog);
    this.storage = new StorageApi(db, this.settings);
    this.realtime = new RealtimeHub({
      db,
      catalog: () => this.catalog,
      verifyToken: (t) => this.auth.verifyAccessToken(t),
      publishableKey: this.settings.publishableKey,
      topicRules: options.topicRules ?? [],
    });
    for (const area of AREAS) this.addArea(area);
    for (const [name, fn] of Object.entries(options.functions ?? {})) this.functions.replace(name, fn);
  }

  /** Serves an area's functions and private-topic rules. */
  addArea(area: CloudArea): void {
    for (const [name, fn] of Object.entries(area.functions ?? {})) this.functions.register(name, fn);
    this.realtime.registerTopicRules(area.topicRules ?? []);
  }

  static async create(options: LocalCloudOptions = {}): Promise<LocalCloud> {
    const db = options.db ?? (await openDatabase({ seed: options.seed }));
    const cloud = new LocalCloud(db, !options.db, options);
    await cloud.reloadCatalog();
    cloud.unwatchSessions = await cloud.auth.watchSessions();
    await cloud.realtime.start();
    const host = cloud.standins.gitHost;
    if (host) cloud.stopPushMirror = host.onPush((push) => mirrorPush(db, host, push));
    // Memberships changed (payload: the user, or empty for everybody): call participants who lost
    // the call leave it.
    cloud.unlistenAccess = await db.listen('local_cloud_access', (text) => {
      cloud.livekit.recheck(text || null).catch((e) => console.error('[local-cloud] re-checking call participants failed:', e));
    });
    await cloud.checkpoints.start();
    await cloud.standins.transcription.resume();
    return cloud;
  }

  /** Re-reads the schema after tables or functions were added. */
  async reloadCatalog(): Promise<void> {
    this.catalog = await Catalog.load(this.db);
  }

  async close(): Promise<void> {
    this.stopPushMirror?.();
    await this.unlistenAccess?.();
    await this.unwatchSessions?.();
    await this.livekit.close();
    await this.standins.transcription.close();
    this.standins.managedAgent.stop();
    await this.checkpoints.stop();
    await this.realtime.stop();
    if (this.ownsDb) await this.db.close();
  }

  /**
   * Calls a function as a signed-in user from inside the cloud (a stand-in acting for that user);
   * answers the `result`, rejects with the function's error text.
   */
  async invokeAs(userId: string, name: string, method: string, body: Record<string, unknown>): Promise<unknown> {
    const target = this.functions.resolve(name);
    if (!target) throw new Error(`function not found: ${name}`);
    const reply = await this.functions.invoke(
      this.db,
      target,
      { method, query: new URLSearchParams(), headers: new Headers({ 'content-type': 'application/json' }), body: new TextEncoder().encode(JSON.stringify(body)) },
      callerFromClaims({ role: 'authenticated', sub: userId }),
      { broadcast: (message) => this.realtime.send(message), standins: this.standins, functionsBase: `${this.settings.publicUrl}/functions/v1` },
    );
    if ('bytes' in reply) return reply.bytes;
    const answer = reply.body as { result?: unknown; error?: unknown };
    if (reply.status >= 300) throw new Error(typeof answer?.error === 'string' ? answer.error : `HTTP ${reply.status}`);
    return answer?.result;
  }

  /** Bodies that a server read before making its request without one (`fetchRead`), by request. */
  private readonly heldBodies = new WeakMap<Request, Uint8Array<ArrayBuffer>>();

  /**
   * The `fetch` of a server that has read the request's body already: `request` carries no body and
   * `body` is what arrived. An edge function takes the bytes as they are; every other handler gets
   * the request with its body.
   */
  readonly fetchRead = (request: Request, body: Uint8Array<ArrayBuffer>): Promise<Response> => {
    this.heldBodies.set(request, body);
    return this.fetch(request);
  };

  /** The `fetch` of the cloud: give it to the client library as its fetch. */
  readonly fetch = async (input: string | URL | Request, init?: RequestInit): Promise<Response> => {
    const request = input instanceof Request && !init ? input : new Request(input, init);
    try {
      return this.withCors(request, await this.route(request));
    } catch (e) {
      console.error('[local-cloud] request failed:', e);
      return this.withCors(request, json(500, { message: 'internal error' }));
    }
  };

  private corsOrigin(request: Request): string | null {
    const origin = request.headers.get('origin');
    if (!origin) return null;
    return this.settings.corsOrigins.includes(origin) || LOOPBACK_ORIGIN.test(origin) ? origin : null;
  }

  private withCors(request: Request, response: Response): Response {
    const origin = this.corsOrigin(request);
    if (!origin) return response;
    const headers = new Headers(response.headers);
    headers.set('access-control-allow-origin', origin);
    headers.set('access-control-expose-headers', 'content-range, content-type, content-disposition, x-supabase-api-version');
    headers.append('vary', 'Origin');
    const answer = new Response(response.body, { status: response.status, statusText: response.statusText, headers });
    const text = answerTexts.get(response);
    if (text !== undefined) answerTexts.set(answer, text);
    return answer;
  }

  private apiKeyOk(request: Request, url: URL): boolean {
    return (request.headers.get('apikey') ?? url.searchParams.get('apikey')) === this.settings.publishableKey;
  }

  /** The caller from the bearer token: anonymous for the publishable key, null for a bad token. */
  private bearer(request: Request): string {
    const header = request.headers.get('authorization') ?? '';
    return header.toLowerCase().startsWith('bearer ') ? header.slice(7).trim() : '';
  }

  private async caller(request: Request): Promise<Caller | null> {
    const token = this.bearer(request);
    if (!token || token === this.settings.publishableKey) return ANON;
    const claims = await this.auth.verifyAccessToken(token);
    return claims ? callerFromClaims(claims) : null;
  }

  private async route(request: Request): Promise<Response> {
    const url = new URL(request.url);
    const path = url.pathname;
    const held = this.heldBodies.get(request);
    if (held?.length && !(path.startsWith('/functions/v1/') && !this.cloudMcp.serves(url))) {
      request = new Request(request, { body: held });
    }
    if (request.method === 'OPTIONS') {
      const origin = this.corsOrigin(request);
      return new Response(null, {
        status: origin ? 204 : 403,
        headers: origin
          ? {
              'access-control-allow-methods': 'GET, POST, PUT, PATCH, DELETE, HEAD, OPTIONS',
              'access-control-allow-headers': CORS_ALLOW_HEADERS,
              'access-control-max-age': '600',
            }
          : {},
      });
    }
    if (path === '/' || path === '/health') return json(200, { name: 'vexlor-local-cloud', ok: true });
    const providerPage = await this.standins.providers.handle(request, url);
    if (providerPage) return providerPage;
    const paymentPage = await this.standins.payments.handle(request, url);
    if (paymentPage) return paymentPage;
    const setupPage = agentSetupPage(request, url);
    if (setupPage) return setupPage;
    const mcpAnswer = await this.cloudMcp.handle(request, url);
    if (mcpAnswer) return mcpAnswer;
    const callPage = this.livekit.handle(request, url);
    if (callPage) return callPage;

    const [, service, version, ...rest] = path.split('/');
    const sub = '/' + rest.join('/');
    if (version !== 'v1') return json(404, { message: 'not found' });

    if (service === 'auth') return this.authRoute(request, url, sub);
    if (service === 'storage' && request.method === 'GET' && /^\/object\/(sign|public)\//.test(sub)) {
      return this.storageRoute(request, url, sub, ANON);
    }
    if (service === 'functions') return this.functionRoute(request, url, rest.join('/'));
    if (!this.apiKeyOk(request, url)) {
      return json(401, { message: 'Invalid API key', hint: 'Double check the apikey header.' });
    }
    const caller = await this.caller(request);
    if (!caller) {
      return json(401, { code: 'PGRST301', details: null, hint: null, message: 'JWT expired or invalid' });
    }
    switch (service) {
      case 'rest': {
        const body = ['POST', 'PATCH', 'PUT'].includes(request.method) ? await request.json().catch(() => undefined) : undefined;
        if (['POST', 'PATCH'].includes(request.method) && body === undefined && !sub.startsWith('/rpc/')) {
          return json(400, { code: 'PGRST102', details: null, hint: null, message: 'Empty or invalid json' });
        }
        const res = await this.rest.handle({ method: request.method, path: sub, params: url.searchParams, headers: request.headers, body }, caller);
        if (res.bodyJson !== undefined) {
          return new Response(res.bodyJson, { status: res.status, headers: { 'content-type': 'application/json; charset=utf-8', ...res.headers } });
        }
        return json(res.status, res.body, res.headers);
      }
      case 'storage':
        return this.storageRoute(request, url, sub, caller);
      default:
        return json(404, { message: 'not found' });
    }
  }

  /**
   * Edge functions, behind the gateway's checks: a valid session token is enough by itself, as is
   * the publishable key with no token or an anonymous one; functions with `verifyJwt: false` are
   * passed every request.
   */
  private async functionRoute(request: Request, url: URL, path: string): Promise<Response> {
    const target = this.functions.resolve(path);
    if (!target) return json(404, { error: 'function not found' });
    const apikey = request.headers.get('apikey') ?? url.searchParams.get('apikey');
    let caller = await this.caller(request);
    if (target.fn.verifyJwt === false) {
      caller ??= ANON;
    } else {
      const sessionOnly = apikey === null && caller?.role === 'authenticated';
      if (!sessionOnly && apikey !== this.settings.publishableKey) {
        return json(401, { message: 'Invalid API key', hint: 'Double check the apikey header.' });
      }
      if (!caller) return json(401, { error: 'invalid token' });
    }
    const hasBody = request.method !== 'GET' && request.method !== 'HEAD';
    const held = this.heldBodies.get(request);
    const body = !hasBody ? new Uint8Array() : held ?? new Uint8Array(await request.arrayBuffer());
    const reply = await this.functions.invoke(
      this.db,
      target,
      { method: request.method, query: url.searchParams, headers: request.headers, body },
      caller,
      {
        broadcast: (message) => this.realtime.send(message),
        standins: this.standins,
        functionsBase: `${this.settings.publicUrl}/functions/v1`,
        mail: (mail) => this.deliver(mail),
      },
    );
    if ('bytes' in reply) {
      return new Response(reply.status === 204 ? null : Buffer.from(reply.bytes), {
        status: reply.status,
        headers: { ...reply.headers, 'content-type': reply.contentType },
      });
    }
    return json(reply.status, reply.body);
  }

  private async authRoute(request: Request, url: URL, sub: string): Promise<Response> {
    const browserRoute = (request.method === 'GET' && (sub === '/authorize' || sub === '/verify')) || sub === '/authorize/consent';
    if (!browserRoute && !this.apiKeyOk(request, url)) {
      return json(401, { message: 'Invalid API key', hint: 'Double check the apikey header.' });
    }
    let body: Record<string, unknown> = {};
    if (request.method === 'POST' || request.method === 'PUT') {
      const type = request.headers.get('content-type') ?? '';
      if (type.includes('application/x-www-form-urlencoded')) {
        body = Object.fromEntries(new URLSearchParams(await request.text()));
      } else {
        body = ((await request.json().catch(() => ({}))) ?? {}) as Record<string, unknown>;
      }
    }
    const header = request.headers.get('authorization') ?? '';
    const bearer = header.toLowerCase().startsWith('bearer ') ? header.slice(7).trim() : null;
    const reply = await this.auth.handle(request.method, sub, url.searchParams, body, bearer);
    if (reply.html !== undefined) {
      // The form's answer redirects to the app's deep link or a loopback page, so those are form targets too.
      const csp = "default-src 'none'; form-action 'self' vexlor: http://127.0.0.1:* http://localhost:*";
      return new Response(reply.html, {
        status: reply.status,
        headers: { 'content-type': 'text/html; charset=utf-8', 'content-security-policy': csp, 'x-frame-options': 'DENY' },
      });
    }
    return json(reply.status, reply.body, reply.headers);
  }

  private async storageRoute(request: Request, url: URL, sub: string, caller: Caller): Promise<Response> {
    const reply = await this.storage.handle(request.method, sub, url.searchParams, request, caller);
    if (reply.bytes) {
      return new Response(Buffer.from(reply.bytes), {
        status: reply.status,
        headers: { ...reply.headers, 'content-type': reply.contentType ?? 'application/octet-stream' },
      });
    }
    return json(reply.status, reply.body);
  }

  /** Accepts a realtime socket (`/realtime/v1/websocket`); null when the key is wrong. */
  acceptSocket(conn: Connection, url: URL) {
    if (url.pathname !== '/realtime/v1/websocket') return null;
    return this.realtime.connect(conn, url.searchParams);
  }

  /** A WebSocket class for in-process clients (`realtime: { transport: cloud.WebSocket }`). */
  get WebSocket(): LocalWebSocketClass {
    this.socketClass ??= this.makeSocketClass();
    return this.socketClass;
  }

  private socketClass: LocalWebSocketClass | null = null;

  private makeSocketClass(): LocalWebSocketClass {
    // eslint-disable-next-line @typescript-eslint/no-this-alias
    const cloud = this;
    return class LocalWebSocket implements LocalWebSocketLike {
      static readonly CONNECTING = 0;
      static readonly OPEN = 1;
      static readonly CLOSING = 2;
      static readonly CLOSED = 3;
      readyState = 0;
      binaryType = 'arraybuffer';
      bufferedAmount = 0;
      protocol = '';
      onopen: LocalWebSocketLike['onopen'] = null;
      onmessage: LocalWebSocketLike['onmessage'] = null;
      onclose: LocalWebSocketLike['onclose'] = null;
      onerror: LocalWebSocketLike['onerror'] = null;
      private peer: ReturnType<LocalCloud['acceptSocket']>;

      constructor(url: string | URL, protocols?: string | string[]) {
        const wanted = typeof protocols === 'string' ? [protocols] : protocols ?? [];
        this.protocol = wanted.includes('phoenix') ? 'phoenix' : '';
        this.peer = cloud.acceptSocket(
          {
            send: (data) => setImmediate(() => this.readyState === 1 && this.onmessage?.({ data })),
            close: (code = 1000, reason = '') => this.finish(code, reason),
          },
          new URL(url),
        );
        setImmediate(() => {
          if (!this.peer) {
            this.onerror?.({ message: 'connection refused' });
            this.finish(1008, 'refused');
            return;
          }
          this.readyState = 1;
          this.onopen?.({});
        });
      }

      send(data: string | ArrayBuffer | ArrayBufferView): void {
        if (this.readyState !== 1) throw new Error('WebSocket is not open');
        const payload = typeof data === 'string' ? data
          : data instanceof ArrayBuffer ? new Uint8Array(data.slice(0))
          : new Uint8Array(data.buffer.slice(data.byteOffset, data.byteOffset + data.byteLength));
        setImmediate(() => this.peer?.receive(payload));
      }

      close(code = 1000, reason = ''): void {
        this.finish(code, reason);
      }

      private finish(code: number, reason: string): void {
        if (this.readyState === 3) return;
        this.readyState = 3;
        this.peer?.closed();
        setImmediate(() => this.onclose?.({ code, reason, wasClean: code === 1000 }));
      }
    };
  }
}
