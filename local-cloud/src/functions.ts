import { asCaller, callAsCaller, SERVICE, type Caller, type Db, type Tx } from './db.js';
import type { Mail } from './auth.js';
import type { ServerBroadcast } from './realtime.js';
import type { Standins } from './standins/index.js';

/** An error an action raises to answer a non-2xx status with `{error, ...extra}`. */
export class FunctionError extends Error {
  constructor(
    readonly status: number,
    message: string,
    readonly extra: Record<string, unknown> = {},
  ) {
    super(message);
  }
}

/** An answer that is sent as given (as JSON) instead of being wrapped in `{result}`. */
export class RawAnswer {
  constructor(readonly body: unknown, readonly status = 200) {}
}

/**
 * An answer of bytes with their content type. The client library hands `application/octet-stream`
 * and `application/pdf` answers to the caller as a Blob, other types as text.
 */
export class BytesAnswer {
  constructor(
    readonly bytes: Uint8Array,
    readonly contentType = 'application/octet-stream',
    readonly status = 200,
    readonly headers: Record<string, string> = {},
  ) {}
}

export interface BroadcastOptions {
  /** Defaults to true: only subscribers the topic's rule let in hear it. */
  private?: boolean;
}

/** The request as the function sees it. */
export interface FunctionRequest {
  method: string;
  /** What follows the function's name in the path, without the leading "/", as sent ("" when nothing). */
  subPath: string;
  /** `subPath` split at "/" and percent-decoded. */
  segments: string[];
  query: URLSearchParams;
  headers: Headers;
  /** The body's bytes (empty for GET and HEAD). */
  body: Uint8Array;
}

export interface FunctionContext extends FunctionRequest {
  /** The verified caller; never a user id taken from the request. */
  caller: Caller;
  userId: string;
  /** Runs SQL as the caller, under row-level security. */
  asUser<T>(fn: (tx: Tx) => Promise<T>): Promise<T>;
  /** Runs SQL with the service's rights, for work the function checks itself. */
  asService<T>(fn: (tx: Tx) => Promise<T>): Promise<T>;
  /** Evaluates one call of a function that checks the caller itself, in one statement (`callAsCaller`). */
  callAsUser<T>(call: string, params: unknown[]): Promise<T>;
  /**
   * Broadcasts on a realtime topic (named without "realtime:"); subscribers receive
   * `{type: 'broadcast', event, payload}`. For a broadcast tied to a write, prefer
   * `realtime.send` in the write's SQL, which is sent only if the transaction commits.
   */
  broadcast(topic: string, event: string, payload: unknown, options?: BroadcastOptions): Promise<void>;
  /** The stand-ins of external services this cloud runs (a function's way to the git host and the like). */
  standins: Standins;
  /** The public address of the functions ("{origin}/functions/v1"), for links a function hands out. */
  functionsBase: string;
  /** Sends a mail: this cloud logs it ("mail to …") and keeps it where tests read the recovery mails. */
  mail(mail: Mail): void;
}

export type ActionHandler = (args: Record<string, unknown>, ctx: FunctionContext) => Promise<unknown> | unknown;

export interface EdgeFunction {
  /** Handlers by the JSON body's `action`. */
  actions?: Record<string, ActionHandler>;
  /** Requests that carry no `action` (other methods, bodies without one, bodies that are not JSON). */
  fallback?: ActionHandler;
  /** Whether callers without a signed-in user may call it. */
  allowAnonymous?: boolean;
  /**
   * False for functions the gateway passes through unchecked (webhooks, bearer tokens of their own):
   * no publishable key or valid session is needed, the caller is the session when the bearer token is
   * a valid one and anonymous otherwise, and the function checks `headers` itself.
   */
  verifyJwt?: boolean;
}

export type FunctionReply =
  | { status: number; body: unknown }
  | { status: number; bytes: Uint8Array; contentType: string; headers: Record<string, string> };

export interface FunctionTarget {
  name: string;
  fn: EdgeFunction;
  subPath: string;
  segments: string[];
}

const NAME_SEGMENT = /^[A-Za-z0-9_-]+$/;

/** The edge functions by name; each feature registers its own. */
export class FunctionRegistry {
  private functions = new Map<string, EdgeFunction>();

  /** Registers a function; its name is one or more "/"-separated segments (`mcp-oauth/pat`). */
  register(name: string, fn: EdgeFunction): void {
    if (!name.split('/').every((s) => NAME_SEGMENT.test(s))) throw new Error(`invalid function name: ${name}`);
    if (this.functions.has(name)) throw new Error(`function ${name} is registered twice`);
    this.functions.set(name, fn);
  }

  /** Serves `fn` under a name, in place of any function registered there (a test's own stand-in). */
  replace(name: string, fn: EdgeFunction): void {
    this.functions.delete(name);
    this.register(name, fn);
  }

  /**
   * The function a path (what follows "/functions/v1/") names: the longest registered name that
   * covers whole leading segments wins, the rest is its sub-path. Null when none matches or the
   * path is malformed.
   */
  resolve(path: string): FunctionTarget | null {
    const raw = path.split('/');
    for (let n = raw.length; n > 0; n--) {
      const name = raw.slice(0, n).join('/');
      const fn = this.functions.get(name);
      if (!fn) continue;
      const rest = raw.slice(n);
      let segments: string[];
      try {
        segments = rest.map((s) => decodeURIComponent(s));
      } catch {
        return null;
      }
      return { name, fn, subPath: rest.join('/'), segments };
    }
    return null;
  }

  async invoke(
    db: Db,
    target: FunctionTarget,
    request: Omit<FunctionRequest, 'subPath' | 'segments'>,
    caller: Caller,
    services: { broadcast: (message: ServerBroadcast) => Promise<void>; standins: Standins; functionsBase?: string; mail?: (mail: Mail) => void },
  ): Promise<FunctionReply> {
    const { fn, name } = target;
    if (!fn.allowAnonymous && !caller.userId) return { status: 401, body: { error: 'unauthenticated' } };
    let body: unknown = undefined;
    const type = (request.headers.get('content-type') ?? '').split(';')[0].trim().toLowerCase();
    if (request.body.length && (type === '' || type === 'application/json' || type.endsWith('+json'))) {
      try {
        body = JSON.parse(new TextDecoder().decode(request.body));
      } catch {
        return { status: 400, body: { error: 'invalid JSON body' } };
      }
    }
    const args = body && typeof body === 'object' && !Array.isArray(body) ? (body as Record<string, unknown>) : {};
    const action = typeof args.action === 'string' ? args.action : null;
    let handler: ActionHandler | undefined;
    if (action !== null && fn.actions && Object.hasOwn(fn.actions, action)) handler = fn.actions[action];
    else if (action === null || !fn.actions) handler = fn.fallback;
    if (!handler) return { status: 400, body: { error: action === null ? 'missing action' : `unknown action: ${action}` } };
    const ctx: FunctionContext = {
      ...request,
      subPath: target.subPath,
      segments: target.segments,
      caller,
      userId: caller.userId ?? '',
      asUser: (f) => asCaller(db, caller, f),
      asService: (f) => asCaller(db, SERVICE, f),
      callAsUser: (call, params) => callAsCaller(db, caller, call, params),
      broadcast: (topic, event, payload, options = {}) => {
        if (!topic || !event) return Promise.reject(new Error('a broadcast needs a topic and an event'));
        return services.broadcast({ topic, event, payload, private: options.private ?? true });
      },
      standins: services.standins,
      functionsBase: services.functionsBase ?? '',
      mail: (mail) => {
        console.log(`[local-cloud] mail to ${mail.to}: ${mail.kind} link ${mail.link}`);
        services.mail?.(mail);
      },
    };
    try {
      const value = await handler(args, ctx);
      if (value instanceof RawAnswer) return { status: value.status, body: value.body };
      if (value instanceof BytesAnswer) {
        return { status: value.status, bytes: value.bytes, contentType: value.contentType, headers: value.headers };
      }
      return { status: 200, body: { result: value ?? null } };
    } catch (e) {
      if (e instanceof FunctionError) return { status: e.status, body: { error: e.message, ...e.extra } };
      const code = (e as { code?: string }).code;
      if (code === '42501') return { status: 403, body: { error: 'forbidden' } };
      if (code === '23505') return { status: 409, body: { error: 'conflict' } };
      if (code === '22P02') return { status: 400, body: { error: 'invalid input' } };
      console.error(`[local-cloud] function ${name}/${action ?? request.method} failed:`, e);
      return { status: 500, body: { error: 'internal error' } };
    }
  }
}

/** Arguments of actions: read one and check its type. */
export function stringArg(args: Record<string, unknown>, name: string): string {
  const v = args[name];
  if (typeof v !== 'string' || !v) throw new FunctionError(400, `${name} is required`);
  return v;
}
