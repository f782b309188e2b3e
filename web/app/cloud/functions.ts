import { logger } from '../log/logger';
import { getSupabaseClient, type CloudClient } from './client';

export type FunctionBody = Record<string, unknown>;

/** A failed edge-function call: the HTTP status and the server's error text when an answer came. */
export class FunctionInvokeError extends Error {
  override readonly name = 'FunctionInvokeError';
  readonly status: number | null;
  readonly detail: string | null;

  constructor(message: string, status: number | null, detail: string | null, cause?: unknown) {
    super(message, { cause });
    this.status = status;
    this.detail = detail;
  }
}

function isResponse(value: unknown): value is Response {
  if (typeof Response !== 'undefined' && value instanceof Response) return true;
  // A response of another realm (test environments) still counts.
  return (
    typeof value === 'object' &&
    value !== null &&
    typeof (value as Response).status === 'number' &&
    typeof (value as Response).clone === 'function'
  );
}

/** The HTTP answer the client library attached to a function error, if any. */
export function functionErrorResponse(error: unknown): Response | null {
  const context = typeof error === 'object' && error !== null ? (error as { context?: unknown }).context : undefined;
  return isResponse(context) ? context : null;
}

/**
 * The server's error text of a failed call: the JSON `error` of the answer
 * (read from a copy, so the answer stays unread), "HTTP {status}" when there
 * is none, null when no answer arrived.
 */
export async function readFunctionErrorBody(error: unknown): Promise<string | null> {
  const response = functionErrorResponse(error);
  if (!response) return null;
  try {
    const body: unknown = await response.clone().json();
    if (typeof body === 'object' && body !== null && typeof (body as { error?: unknown }).error === 'string') {
      return (body as { error: string }).error;
    }
  } catch {
    // not JSON: fall through to the status
  }
  return `HTTP ${response.status}`;
}

export interface FunctionFailure {
  message: string;
  status: number | null;
  detail: string | null;
}

export async function describeFunctionFailure(error: unknown): Promise<FunctionFailure> {
  const libraryMessage = error instanceof Error ? error.message : String(error);
  const detail = await readFunctionErrorBody(error);
  return {
    message: detail === null ? libraryMessage : `${libraryMessage} (${detail})`,
    status: functionErrorResponse(error)?.status ?? null,
    detail,
  };
}

function resultOf<T>(data: unknown): T | undefined {
  return typeof data === 'object' && data !== null ? ((data as { result?: T }).result ?? undefined) : undefined;
}

function describeError(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** Calls an edge function with the action envelope; failures raise `FunctionInvokeError`. */
export async function invokeEdgeFunction<T = unknown>(client: CloudClient, name: string, body: FunctionBody): Promise<T | undefined> {
  const { data, error } = await client.functions.invoke(name, { body });
  if (error) {
    const failure = await describeFunctionFailure(error);
    logger.error(`[entities/work] ${name} invoke failed:`, {
      action: body.action,
      error: describeError(error),
      detail: failure.detail ?? '',
    });
    throw new FunctionInvokeError(failure.message, failure.status, failure.detail, error);
  }
  return resultOf<T>(data);
}

/**
 * The work area's writes: the same envelope through the window's client; a
 * failure raises a plain error with the message and the detail in
 * parentheses (the library's error is kept as its cause).
 */
export async function invokeWorkFunction<T = unknown>(name: string, body: FunctionBody): Promise<T | undefined> {
  const { data, error } = await getSupabaseClient().functions.invoke(name, { body });
  if (error) {
    const failure = await describeFunctionFailure(error);
    logger.error(`[features/work-write] ${name} invoke failed:`, {
      error: describeError(error),
      detail: failure.detail ?? '',
    });
    throw new Error(failure.message, { cause: error });
  }
  return resultOf<T>(data);
}

/** The HTTP status behind an error of these wrappers, when an answer came. */
export function failureStatus(error: unknown): number | null {
  if (error instanceof FunctionInvokeError) return error.status;
  if (error instanceof Error) return functionErrorResponse(error.cause)?.status ?? null;
  return null;
}

export interface RepoTokenRequest {
  owner: string;
  scope: 'code' | 'docs';
}

export interface RepoToken {
  token: string;
  [field: string]: unknown;
}

/** A short-lived token for cloning or pulling a repository of a git hosting account. */
export async function requestRepoToken({ owner, scope }: RepoTokenRequest): Promise<RepoToken | undefined> {
  try {
    return await invokeEdgeFunction<RepoToken>(getSupabaseClient(), 'github-connect', { action: 'repo-token', owner, scope });
  } catch (error) {
    if (scope === 'code' && error instanceof FunctionInvokeError && error.status === 403) {
      throw new Error('repo_clone_forbidden', { cause: error });
    }
    throw error;
  }
}
