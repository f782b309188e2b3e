import { toastStore } from '../../app/ui/toast';

type CommonTexts = (key: 'actionFailed', values: { message: string }) => string;

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

/** The common failure notice of a write started from the tree: "Action failed: {message}". */
export function showActionFailed(common: CommonTexts, error: unknown): void {
  toastStore.getState().show(common('actionFailed', { message: messageOf(error) }), 'error');
}
