// The development automation settings of a project: which status an issue moves to on provider events.
import type { QueryClient } from '@tanstack/react-query';
import type { CloudClient } from '../cloud/client';
import { invokeEdgeFunction } from '../cloud/functions';
import { workKeys } from '../work/keys';

export const DEV_AUTOMATION_EVENTS = [
  'onBranchCreated',
  'onPrOpened',
  'onPrDrafted',
  'onPrReviewRequested',
  'onPrMerged',
  'onCommitPushed',
  'onCommitToDefault',
  'onDeployedToProduction',
] as const;

export type DevAutomationEvent = (typeof DEV_AUTOMATION_EVENTS)[number];

/** `enabled` and, per event, the status key to move to or null for none. */
export type DevAutomation = { enabled: boolean } & Record<DevAutomationEvent, string | null>;

export const DEV_AUTOMATION_DEFAULTS: DevAutomation = Object.freeze({
  enabled: true,
  onBranchCreated: 'in-progress',
  onPrOpened: 'in-review',
  onPrDrafted: null,
  onPrReviewRequested: null,
  onPrMerged: 'done',
  onCommitPushed: 'in-progress',
  onCommitToDefault: 'done',
  onDeployedToProduction: null,
});

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

/**
 * The automation of a project's stored settings: defaults where nothing usable is stored; per event
 * an absent key gives the default, null none, a non-empty text that status, anything else the default.
 */
export function readDevAutomation(settings: unknown): DevAutomation {
  const stored = isObject(settings) && isObject(settings.devAutomation) ? settings.devAutomation : {};
  const result: DevAutomation = { ...DEV_AUTOMATION_DEFAULTS };
  result.enabled = typeof stored.enabled === 'boolean' ? stored.enabled : true;
  for (const event of DEV_AUTOMATION_EVENTS) {
    if (!Object.hasOwn(stored, event)) continue;
    const value = stored[event];
    if (value === null) result[event] = null;
    else if (typeof value === 'string' && value !== '') result[event] = value;
  }
  return result;
}

/** Stores the whole automation form of a project, then re-reads the project's settings. */
export async function writeDevAutomation(
  client: CloudClient,
  queryClient: QueryClient,
  projectId: string,
  automation: DevAutomation,
): Promise<void> {
  const devAutomation: DevAutomation = { enabled: automation.enabled } as DevAutomation;
  for (const event of DEV_AUTOMATION_EVENTS) devAutomation[event] = automation[event];
  await invokeEdgeFunction(client, 'manage', { action: 'update_project_settings', projectId, settings: { devAutomation } });
  await queryClient.invalidateQueries({ queryKey: workKeys.projectSettings(projectId) });
}
