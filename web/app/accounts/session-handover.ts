import { sessionHandoverStore } from '../auth/auth-store';
import type { AccountResult } from './account-actions';
import { reloadPage } from './page-reload';

/**
 * Runs a change of the live account that ends in a page reload. Meanwhile
 * the page keeps showing the previous user (nothing re-renders or refetches
 * for a moment's state); when the change fails or needs no reload, the
 * client's session is published again and the page goes on.
 */
export async function handOverSession<T>(change: () => Promise<AccountResult<T>>, reloadWhen: (value: T) => boolean): Promise<AccountResult<T>> {
  const handover = sessionHandoverStore.getState();
  handover.hold();
  let reloading = false;
  try {
    const result = await change();
    if (result.ok && reloadWhen(result.value)) {
      reloading = true;
      reloadPage();
    }
    return result;
  } finally {
    if (!reloading) handover.release();
  }
}
