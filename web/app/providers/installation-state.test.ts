import { describe, expect, it } from 'vitest';
import { githubInstallationState } from './installation-state';

const diff = (missingPermissions: unknown[], missingEvents: string[], upToDate: boolean) => ({ missingPermissions, missingEvents, upToDate });
const permission = (name: string) => ({ permission: name, required: 'write', current: null });

describe('GitHub App installation state', () => {
  it.each([
    ['suspended, nothing missing', true, diff([], [], true), { level: 'suspended', headline: 'suspended', missingCount: 0 }],
    ['suspended with gaps', true, diff([permission('issues')], ['push'], false), { level: 'suspended', headline: 'suspended', missingCount: 2 }],
    ['up to date', false, diff([], [], true), { level: 'ok', headline: 'connectedUpToDate', missingCount: 0 }],
    ['missing permissions and events', false, diff([permission('issues'), permission('contents')], ['push'], false), { level: 'warn', headline: 'reauthRequired', missingCount: 3 }],
    ['not up to date with nothing listed', false, diff([], [], false), { level: 'warn', headline: 'reauthRequired', missingCount: 0 }],
  ] as const)('%s', (_, suspended, given, expected) => {
    expect(githubInstallationState({ suspended, diff: given })).toEqual(expected);
  });
});
