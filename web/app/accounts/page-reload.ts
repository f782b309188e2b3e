/** Starts the page again: every store, cache and channel begins anew under the live session. */
export function reloadPage(): void {
  window.location.reload();
}
