/// <reference lib="webworker" />
// Inflates an untrusted office package away from the page, within the
// preview's limits, and tells whether it may be shown. It lives beside the
// zip reader it uses and loads as a worker chunk of its own.
import type { PackageVerdict } from '../preview/package-check';
import { PREVIEW_PACKAGE_LIMITS, packageWithinLimits } from './zip';

const scope = self as unknown as DedicatedWorkerGlobalScope;

scope.onmessage = (event: MessageEvent<ArrayBuffer>) => {
  let verdict: PackageVerdict;
  try {
    verdict = packageWithinLimits(new Uint8Array(event.data), PREVIEW_PACKAGE_LIMITS) ? 'ok' : 'too-large';
  } catch {
    verdict = 'broken';
  }
  scope.postMessage(verdict);
};
