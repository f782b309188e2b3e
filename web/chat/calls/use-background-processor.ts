// Puts the chosen background effect on a camera track, one change after the other.
import type { LocalVideoTrack } from 'livekit-client';
import { useEffect, useRef } from 'react';
import { backgroundProcessorOptions, type BackgroundEffect } from '../../app/calls/records';
import { logger } from '../../app/log/logger';

/** What the hook needs of the processor module (loaded with the call page). */
export interface ProcessorModule {
  canRunBackgroundProcessor(): boolean;
  BackgroundProcessor: typeof import('./background-processor').BackgroundProcessor;
}

const loadModule = (): Promise<ProcessorModule> =>
  import('./background-processor').then((module) => ({
    canRunBackgroundProcessor: module.canRunBackgroundProcessor,
    BackgroundProcessor: module.BackgroundProcessor,
  }));

interface Applied {
  track: LocalVideoTrack;
  processor: InstanceType<ProcessorModule['BackgroundProcessor']>;
}

export function useBackgroundProcessor(track: LocalVideoTrack | null | undefined, effect: BackgroundEffect, load: () => Promise<ProcessorModule> = loadModule): void {
  const chain = useRef<Promise<void>>(Promise.resolve());
  const applied = useRef<Applied | null>(null);

  useEffect(() => {
    if (!track) return;
    const options = backgroundProcessorOptions(effect);
    chain.current = chain.current.then(async () => {
      try {
        const module = await load();
        if (!module.canRunBackgroundProcessor()) return;
        const current = applied.current;
        if (options.kind === 'off') {
          if (current && current.track === track) {
            applied.current = null;
            await track.stopProcessor();
          }
          return;
        }
        if (current && current.track === track && track.getProcessor() === current.processor) {
          await current.processor.update(options);
          return;
        }
        const processor = new module.BackgroundProcessor(options);
        await processor.prepare();
        await track.setProcessor(processor);
        applied.current = { track, processor };
      } catch (error) {
        logger.error('[features/call] apply background effect failed:', { error: String(error) });
      }
    });
  }, [track, effect, load]);
}
