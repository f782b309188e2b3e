import { act, renderHook, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { usePackageVerdict, type PackageVerdict, type PackageWorkerLike } from './package-check';

// The check's verdict as the preview reads it while it moves from one
// office file to the next, with workers that answer when the test says.

/** Workers that hold their answer until `answer` is called for the file they were given (its first byte). */
function heldWorkers() {
  const waiting = new Map<number, PackageWorkerLike>();
  return {
    create: (): PackageWorkerLike => {
      const worker: PackageWorkerLike = {
        onmessage: null,
        onerror: null,
        postMessage: (message) => void waiting.set(new Uint8Array(message)[0], worker),
        terminate: () => {},
      };
      return worker;
    },
    answer: (file: number, verdict: PackageVerdict) => act(() => waiting.get(file)?.onmessage?.({ data: verdict } as MessageEvent<unknown>)),
  };
}

describe('usePackageVerdict', () => {
  it("never gives the next file the earlier file's verdict while that file's own check runs", async () => {
    const workers = heldWorkers();
    const seen: Array<[number, PackageVerdict | null]> = [];
    const { result, rerender } = renderHook(
      ({ bytes }) => {
        const verdict = usePackageVerdict(bytes, workers.create);
        seen.push([bytes[0], verdict]);
        return verdict;
      },
      { initialProps: { bytes: new Uint8Array([1]) } },
    );
    expect(result.current).toBeNull();
    workers.answer(1, 'ok');
    await waitFor(() => expect(result.current).toBe('ok'));

    // A bomb follows a file that was fine: nothing may render it before its own check answers.
    rerender({ bytes: new Uint8Array([2]) });
    expect(result.current).toBeNull();
    workers.answer(2, 'too-large');
    await waitFor(() => expect(result.current).toBe('too-large'));
    expect(seen.filter(([file]) => file === 2).map(([, verdict]) => verdict)).not.toContain('ok');
  });

  it("refuses a file its preview's own check finds too large without starting a worker, and checks the next one that fits", async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const workers = heldWorkers();
    let started = 0;
    const create = () => {
      started += 1;
      return workers.create();
    };
    const fits = (bytes: Uint8Array) => bytes[0] !== 9;
    const { result, rerender } = renderHook(({ bytes }) => usePackageVerdict(bytes, create, fits), { initialProps: { bytes: new Uint8Array([9]) } });
    expect(result.current).toBe('too-large');
    expect(started).toBe(0);

    rerender({ bytes: new Uint8Array([3]) });
    expect(result.current).toBeNull();
    expect(started).toBe(1);
    workers.answer(3, 'ok');
    await waitFor(() => expect(result.current).toBe('ok'));
  });
});
