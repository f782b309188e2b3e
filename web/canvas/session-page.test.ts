import { describe, expect, it } from 'vitest';
import { CanvasSession } from './session';
import { memoryCanvasStorage, openCanvasOutboxStore, type CanvasStorage } from './storage';

// When the window goes away or turns hidden, open sessions write what they captured to the device.

describe('leaving the page', () => {
  it.each([
    ['pagehide', () => window.dispatchEvent(new Event('pagehide'))],
    ['turning hidden', () => {
      Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
      document.dispatchEvent(new Event('visibilitychange'));
    }],
  ])('persists captured edits on %s', async (_name, leave) => {
    const storage = memoryCanvasStorage();
    let broken = true;
    const flaky: CanvasStorage = { ...storage, set: async (k, v) => { if (broken) throw new Error('busy'); await storage.set(k, v); } };
    const store = openCanvasOutboxStore(flaky, { userId: 'u', projectId: 'p', docId: 'd', generation: 0 });
    const session = await CanvasSession.open({ initialState: new Uint8Array([0, 0]), store, newId: () => 'e1', send: () => new Promise(() => undefined) });
    session.doc.getMap('canvas:meta').set('x', 1);
    await Promise.allSettled([session.persisting]);
    expect(session.unpersisted).toHaveLength(1);
    broken = false;
    leave();
    await Promise.allSettled([session.persisting]);
    expect((await store.load()).map((e) => e.id)).toEqual(['e1']);
    session.destroy();
  });
});
