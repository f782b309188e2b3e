const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const CALL_PREFIX = '#/call/';
export const MEETING_PROMPT_HASH = '#/meeting-prompt';

export interface CallWindowTarget {
  channelId: string;
  expectedCallId?: string;
}

export type WindowChoice =
  | { kind: 'call'; channelId: string; expectedCallId?: string }
  | { kind: 'meeting-prompt' }
  | { kind: 'main' };

function decode(text: string): string | null {
  try {
    return decodeURIComponent(text);
  } catch {
    return null;
  }
}

/**
 * "#/call/{channelId}" with an optional "?call={callId}", both canonical UUIDs.
 * Anything else (other keys, a repeated key, extra segments, an inner
 * fragment, undecodable text) is not a call fragment.
 */
export function parseCallWindowHash(hash: string): CallWindowTarget | null {
  if (!hash.startsWith(CALL_PREFIX)) return null;
  const rest = hash.slice(CALL_PREFIX.length);
  if (rest.includes('#')) return null;
  const queryAt = rest.indexOf('?');
  const channelId = decode(queryAt < 0 ? rest : rest.slice(0, queryAt));
  if (channelId === null || !UUID.test(channelId)) return null;
  if (queryAt < 0) return { channelId };

  let expectedCallId: string | undefined;
  for (const pair of rest.slice(queryAt + 1).split('&')) {
    const equals = pair.indexOf('=');
    if (equals < 0) return null;
    const key = decode(pair.slice(0, equals));
    const value = decode(pair.slice(equals + 1));
    if (key !== 'call' || value === null || expectedCallId !== undefined || !UUID.test(value)) return null;
    expectedCallId = value;
  }
  return { channelId, expectedCallId };
}

export function chooseWindow(hash: string): WindowChoice {
  const call = parseCallWindowHash(hash);
  if (call) return { kind: 'call', ...call };
  if (hash === MEETING_PROMPT_HASH) return { kind: 'meeting-prompt' };
  return { kind: 'main' };
}
