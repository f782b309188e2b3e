import { DEFAULT_PROVIDER_SAMPLE_RATE, SILENCE_AMPLITUDE, SILENCE_WINDOW_SECONDS } from './records';

/**
 * Watches raw 16-bit samples of other participants' audio: once any sample is louder than the
 * threshold it stops watching; when a whole window of samples stayed below it, it reports once.
 */
export function createSilenceDetector(sampleRate: number | undefined, onSilent: () => void) {
  const rate = sampleRate && Number.isFinite(sampleRate) && sampleRate > 0 ? sampleRate : DEFAULT_PROVIDER_SAMPLE_RATE;
  const window = rate * SILENCE_WINDOW_SECONDS;
  let seen = 0;
  let done = false;
  return {
    feed(samples: Int16Array): void {
      if (done) return;
      for (let i = 0; i < samples.length; i++) {
        if (Math.abs(samples[i]) > SILENCE_AMPLITUDE) {
          done = true;
          return;
        }
      }
      seen += samples.length;
      if (seen >= window) {
        done = true;
        onSilent();
      }
    },
    get active(): boolean {
      return !done;
    },
  };
}
