import { create } from 'zustand';

/** Files of failed sends on their way back into their conversation's composer (by draft key). */
export const returnedFilesStore = create<{ byKey: Record<string, File[]> }>()(() => ({ byKey: {} }));

export function returnFiles(key: string, files: readonly File[]): void {
  if (files.length === 0) return;
  const { byKey } = returnedFilesStore.getState();
  returnedFilesStore.setState({ byKey: { ...byKey, [key]: [...(byKey[key] ?? []), ...files] } });
}

/** Hands over and forgets the files waiting for a composer. */
export function takeReturnedFiles(key: string): File[] {
  const { byKey } = returnedFilesStore.getState();
  const files = byKey[key] ?? [];
  if (files.length > 0) {
    const { [key]: _taken, ...rest } = byKey;
    returnedFilesStore.setState({ byKey: rest });
  }
  return files;
}
