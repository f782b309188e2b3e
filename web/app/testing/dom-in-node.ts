// For tests that run the in-process local cloud and render React at once: such a test runs in the
// node environment (where the cloud's own file addresses stay file addresses) and gets a jsdom
// document here. Node's own URL, fetch, Blob and the like stay as they are.
import { JSDOM } from 'jsdom';
import { populateGlobal } from 'vitest/environments';
import { applyDomWaitFloor } from './wait-floor';

const dom = new JSDOM('<!doctype html><html><body></body></html>', { url: 'http://localhost:3000/', pretendToBeVisual: true });
const { originals } = populateGlobal(globalThis, dom.window, { bindFunctions: true });
// The cloud and the client library need Node's versions of these.
for (const key of ['URL', 'URLSearchParams', 'fetch', 'Request', 'Response', 'Headers', 'Blob', 'File', 'FormData', 'AbortController', 'AbortSignal', 'TextEncoder', 'TextDecoder', 'crypto']) {
  if (originals.has(key)) (globalThis as Record<string, unknown>)[key] = originals.get(key);
}
await applyDomWaitFloor();
