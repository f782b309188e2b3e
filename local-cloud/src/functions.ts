import { asCaller, SERVICE, type Caller, type Db, type Tx } from './db.js';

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

/** An answer that is sent as given instead of being wrapped in `{result}`. */
export class RawAnswer {
  constructor(readonly body: unknown, readonly status = 200) {}
}

export interface FunctionContext {
  /** The verified caller; never a user id taken from the request. */
  caller: Caller;
  userId: string;
  method: string;
  query: URLSearchParams;
  /** Runs SQL as the caller, under row-level security. */
  asUser<T>(fn: (tx: Tx) => Promise<T>): Promise<T>;
  /** Runs SQL with the service's rights, for work the function checks itself. */
  asService<T>(fn: (tx: Tx) => Promise<T>): Promise<T>;
}

export type ActionHandler = (args: Record<string, unknown>, ctx: FunctionContext) => Promise<unknown> | unknown;

export interface EdgeFunction {
  /** Handlers by the body's `action`. */
  actions?: Record<string, ActionHandler>;
  /** Requests that carry no `action` (other methods, bodies without one). */
  fallback?: ActionHandler;
  /** Whether callers without a signed-in user may call it. */
  allowAnonymous?: boolean;
}

export interface FunctionReply { status: number; body: unknown }

/** The edge functions by name; each feature registers its own. */
export class FunctionRegistry {
  private functions = new Map<string, EdgeFunction>();

  register(name: string, fn: EdgeFunction): void {
    this.functions.set(name, fn);
  }

  async invoke(db: Db, name: string, method: string, query: URLSearchParams, body: unknown, caller: Caller): Promise<FunctionReply> {
    const fn = this.functions.get(name);
    if (!fn) return { status: 404, body: { error: 'function not found' } };
    if (!fn.allowAnonymous && !caller.userId) return { status: 401, body: { error: 'unauthenticated' } };
    const args = body && typeof body === 'object' && !Array.isArray(body) ? (body as Record<string, unknown>) : {};
    const action = typeof args.action === 'string' ? args.action : null;
    let handler: ActionHandler | undefined;
    if (action !== null && fn.actions && Object.hasOwn(fn.actions, action)) handler = fn.actions[action];
    else if (action === null || !fn.actions) handler = fn.fallback;
    if (!handler) return { status: 400, body: { error: action === null ? 'missing action' : `unknown action: ${action}` } };
    const ctx: FunctionContext = {
      caller,
      userId: caller.userId ?? '',
      method,
      query,
      asUser: (f) => asCaller(db, caller, f),
      asService: (f) => asCaller(db, SERVICE, f),
    };
    try {
      const value = await handler(args, ctx);
      if (value instanceof RawAnswer) return { status: value.status, body: value.body };
      return { status: 200, body: { result: value ?? null } };
    } catch (e) {
      if (e instanceof FunctionError) return { status: e.status, body: { error: e.message, ...e.extra } };
      const code = (e as { code?: string }).code;
      if (code === '42501') return { status: 403, body: { error: 'forbidden' } };
      if (code === '23505') return { status: 409, body: { error: 'conflict' } };
      if (code === '22P02') return { status: 400, body: { error: 'invalid input' } };
      console.error(`[local-cloud] function ${name}/${action ?? method} failed:`, e);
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
