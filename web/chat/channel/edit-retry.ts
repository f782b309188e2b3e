import { create } from 'zustand';

/** The text of an edit the cloud refused, shown again when its row reopens in edit mode. */
export const editRetryStore = create<{ messageId: string | null; text: string }>()(() => ({ messageId: null, text: '' }));

export function useEditRetryText(messageId: string): string | null {
  return editRetryStore((state) => (state.messageId === messageId ? state.text : null));
}
