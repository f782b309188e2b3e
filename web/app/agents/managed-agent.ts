// The managed cloud agent: its models, the `agent` function, and the issue
// page's start of a managed coding run.
import { useMutation } from '@tanstack/react-query';
import { getSupabaseClient } from '../cloud/client';
import { invokeEdgeFunction, type FunctionBody } from '../cloud/functions';

export interface ManagedAgentModel {
  key: 'opus' | 'sonnet' | 'haiku' | 'fable';
  label: string;
  /** The cost multiplier of the model's credits. */
  creditWeight: number;
}

/** The managed agent's models; the first is the fallback for display. */
export const MANAGED_AGENT_MODELS: readonly ManagedAgentModel[] = Object.freeze([
  { key: 'opus', label: 'Opus', creditWeight: 2.5 },
  { key: 'sonnet', label: 'Sonnet', creditWeight: 1 },
  { key: 'haiku', label: 'Haiku', creditWeight: 0.25 },
  { key: 'fable', label: 'Fable', creditWeight: 6 },
]);

export type ManagedAgentModelKey = ManagedAgentModel['key'];

export const DEFAULT_MANAGED_AGENT_MODEL: ManagedAgentModelKey = 'sonnet';

export function isManagedAgentModel(value: unknown): value is ManagedAgentModelKey {
  return typeof value === 'string' && MANAGED_AGENT_MODELS.some((model) => model.key === value);
}

/** Calls the `agent` function and answers its `result`; a failure is a `FunctionInvokeError`. */
export async function invokeAgentFunction<T = unknown>(body: FunctionBody): Promise<T> {
  return (await invokeEdgeFunction<T>(getSupabaseClient(), 'agent', body)) as T;
}

export interface StartCodeSessionInput {
  issueId: string;
  repositoryId: string;
  locale: string;
  model?: string | null;
}

/** The body of a managed coding run; any model given is sent. */
export function startCodeBody({ issueId, repositoryId, locale, model }: StartCodeSessionInput): FunctionBody {
  return { action: 'start-code', issueId, repositoryId, locale, ...(model ? { model } : {}) };
}

/** Starts a managed coding run on an issue in one repository; callers read success or failure. */
export function useStartCodeSession() {
  return useMutation({
    mutationFn: (input: StartCodeSessionInput) => invokeAgentFunction(startCodeBody(input)),
  });
}
