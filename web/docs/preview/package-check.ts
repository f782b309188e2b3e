import { useEffect, useMemo, useState } from 'react';
import { logger } from '../../app/log/logger';

// Word, Excel and PowerPoint files are zip packages a teammate made: a small
// file may inflate to gigabytes. Before a preview parses one on the page, a
// worker inflates it within the preview's limits; one that is too large (or
// takes too long) is not previewed.

/** "ok" to preview; "too-large" past a limit or the time limit; "broken" when it is no readable package. */
export type PackageVerdict = 'ok' | 'too-large' | 'broken';

/** The part of a worker the check uses. */
export interface PackageWorkerLike {
  onmessage: ((event: MessageEvent<unknown>) => void) | null;
  onerror: ((event: unknown) => void) | null;
  postMessage(message: ArrayBuffer, transfer: Transferable[]): void;
  terminate(): void;
}

export type PackageWorkerFactory = () => PackageWorkerLike;

/** How long the check may take before the package counts as too large. */
export const PACKAGE_CHECK_LIMIT_MS = 10_000;

const defaultWorker: PackageWorkerFactory = () =>
  new Worker(new URL('../pptx/package-check-worker.ts', import.meta.url), { type: 'module' }) as unknown as PackageWorkerLike;

/** Checks the bytes in a fresh worker; `stop` ends it early (the answer is then never given). */
export function checkPackage(bytes: Uint8Array, createWorker: PackageWorkerFactory = defaultWorker): { verdict: Promise<PackageVerdict>; stop(): void } {
  let stop = () => {};
  const verdict = new Promise<PackageVerdict>((resolve) => {
    const worker = createWorker();
    const timer = setTimeout(() => {
      stop();
      resolve('too-large');
    }, PACKAGE_CHECK_LIMIT_MS);
    stop = () => {
      clearTimeout(timer);
      worker.terminate();
    };
    worker.onmessage = (event) => {
      stop();
      resolve(event.data === 'ok' || event.data === 'too-large' ? event.data : 'broken');
    };
    worker.onerror = () => {
      stop();
      resolve('broken');
    };
    const copy = bytes.slice().buffer as ArrayBuffer;
    worker.postMessage(copy, [copy]);
  });
  return { verdict, stop: () => stop() };
}

/**
 * The verdict for the bytes: null while the check runs. A verdict belongs to the bytes it was given
 * for: when the preview moves on to other bytes, the earlier file's "ok" never lets the new one through.
 * `fits`, a quick check of the preview's own on the page (without inflating anything), may find the
 * package too large before any worker starts.
 */
export function usePackageVerdict(bytes: Uint8Array, createWorker?: PackageWorkerFactory, fits?: (bytes: Uint8Array) => boolean): PackageVerdict | null {
  const [checked, setChecked] = useState<{ bytes: Uint8Array; verdict: PackageVerdict } | null>(null);
  const refused = useMemo(() => (fits ? !fits(bytes) : false), [bytes, fits]);
  useEffect(() => {
    if (refused) {
      logger.warn('[features/doc-file-preview] package not previewed:', { verdict: 'too-large' });
      return;
    }
    let current = true;
    const check = checkPackage(bytes, createWorker);
    check.verdict.then((answer) => {
      if (!current) return;
      if (answer !== 'ok') logger.warn('[features/doc-file-preview] package not previewed:', { verdict: answer });
      setChecked({ bytes, verdict: answer });
    });
    return () => {
      current = false;
      check.stop();
    };
  }, [bytes, createWorker, refused]);
  if (refused) return 'too-large';
  return checked !== null && checked.bytes === bytes ? checked.verdict : null;
}
