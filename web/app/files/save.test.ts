import { afterEach, describe, expect, it, vi } from 'vitest';
import { SAVED_ADDRESS_KEPT_MS, saveBytes } from './save';

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('saveBytes', () => {
  it('clicks a download link of the name, typed by the name, and keeps its address valid while the download may start', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const made: Blob[] = [];
    const revoke = vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {});
    vi.spyOn(URL, 'createObjectURL').mockImplementation((blob) => {
      made.push(blob as Blob);
      return 'blob:saved';
    });
    const clicked: Array<{ href: string; download: string }> = [];
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      clicked.push({ href: this.getAttribute('href') ?? '', download: this.download });
    });
    saveBytes('Q3-report.pdf', new TextEncoder().encode('<script>alert(1)</script>'));
    expect(clicked).toEqual([{ href: 'blob:saved', download: 'Q3-report.pdf' }]);
    expect(made[0].type).toBe('application/pdf');
    expect(document.querySelector('a[download]')).toBeNull();
    vi.advanceTimersByTime(SAVED_ADDRESS_KEPT_MS - 1);
    expect(revoke).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(revoke).toHaveBeenCalledWith('blob:saved');
  });
});
