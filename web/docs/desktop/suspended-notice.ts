import { IntlMessageFormat } from 'intl-messageformat';
import { getMergedCatalog } from '../../app/i18n/catalog';
import { localeStore } from '../../app/i18n/locale-store';
import { toastStore } from '../../app/ui/toast';

const told = new Set<string>();

/**
 * Tells the user, once per vault and page life, that a vault stopped
 * synchronising: its changes stay in the local copy until the conflict is
 * resolved and the window reloaded.
 */
export function showVaultSuspendedNotice(vaultName: string): void {
  if (told.has(vaultName)) return;
  told.add(vaultName);
  const locale = localeStore.getState().locale;
  const texts = getMergedCatalog(locale).LocalVaults as Record<string, string>;
  const text = new IntlMessageFormat(texts.syncSuspended, locale).format({ vault: vaultName }) as string;
  toastStore.getState().show(text, 'error');
}
