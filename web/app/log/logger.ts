import log from 'loglevel';

export const LOG_LEVELS = ['trace', 'debug', 'info', 'warn', 'error', 'silent'] as const;
export type LogLevelName = (typeof LOG_LEVELS)[number];
export type LogFields = Record<string, unknown>;

export interface Logger {
  trace(message: string, fields?: LogFields): void;
  debug(message: string, fields?: LogFields): void;
  info(message: string, fields?: LogFields): void;
  warn(message: string, fields?: LogFields): void;
  error(message: string, fields?: LogFields): void;
  child(context: LogFields): Logger;
}

// The level is fixed when the bundle is built; anything that is not a level
// name falls back to "warn", so info and below stay quiet in normal builds.
export function resolveLogLevel(value: unknown): LogLevelName {
  return LOG_LEVELS.find((level) => level === value) ?? 'warn';
}

function formatValue(value: unknown): string {
  if (typeof value === 'string') return value;
  if (typeof value === 'object' && value !== null) {
    try {
      return JSON.stringify(value);
    } catch {
      return String(value);
    }
  }
  return JSON.stringify(value) ?? String(value);
}

// An area's line begins with its bracketed prefix: "[entities/work]",
// "[features/work-write]", "[views/docs]", "[desktop]".
const AREA_PREFIX = /^\[[a-z][a-z0-9-]*(?:\/[a-z0-9-]+)*\]/;

// "[key=value key=value] message", or the message alone without fields. A
// line with an area prefix keeps the prefix first and puts the fields after
// the message, so the console's filter by prefix finds every line of an area.
export function formatLogLine(message: string, fields: LogFields): string {
  const pairs = Object.entries(fields).map(([key, value]) => `${key}=${formatValue(value)}`);
  if (pairs.length === 0) return message;
  return AREA_PREFIX.test(message) ? `${message} [${pairs.join(' ')}]` : `[${pairs.join(' ')}] ${message}`;
}

type Sink = Pick<log.Logger, 'trace' | 'debug' | 'info' | 'warn' | 'error'>;

export function createLogger(sink: Sink, context: LogFields = {}): Logger {
  const method =
    (level: keyof Sink) =>
    (message: string, fields?: LogFields): void => {
      sink[level](formatLogLine(message, { ...context, ...fields }));
    };
  return {
    trace: method('trace'),
    debug: method('debug'),
    info: method('info'),
    warn: method('warn'),
    error: method('error'),
    child: (childContext) => createLogger(sink, { ...context, ...childContext }),
  };
}

const sink = log.getLogger('vexlor');
// Look the console method up on every call rather than binding it once, so a
// console replaced later (developer tools, tests) still receives the lines.
sink.methodFactory = (methodName) => {
  const name = methodName === 'trace' ? 'debug' : methodName;
  return (...args: unknown[]) => (console[name as 'debug'] ?? console.log)(...args);
};
sink.setLevel(resolveLogLevel(import.meta.env.NEXT_PUBLIC_LOG_LEVEL), false);

export const logger: Logger = createLogger(sink);
