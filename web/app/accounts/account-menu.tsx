import { CheckIcon, PlusIcon, XIcon } from 'lucide-react';
import { useRef, useState, type SyntheticEvent } from 'react';
import { useTranslations } from 'use-intl';
import { getSupabaseClient } from '../cloud/client';
import { logger } from '../log/logger';
import { useRouter } from '../router/nav-adapter';
import { DropdownMenuItem, DropdownMenuLabel, DropdownMenuSeparator } from '../ui/menus';
import { useToast } from '../ui/toast';
import { removeAccount, switchAccount } from './account-actions';
import { accountStorage, accountsStore, useAccounts, useActiveAccountId } from './accounts-store';
import { accountInitial } from './switcher';
import { handOverSession } from './session-handover';

const menuLog = logger.child({ view: 'AccountMenu' });

const stop = (event: SyntheticEvent) => event.stopPropagation();

/**
 * The account section of the account menus: every account on this device
 * (choosing another one makes it live and reloads), a remove button on the
 * inactive ones, and "add". One action at a time.
 */
export function AccountMenu() {
  const t = useTranslations('Account');
  const tCommon = useTranslations('common');
  const accounts = useAccounts();
  const activeId = useActiveAccountId();
  const { push } = useRouter();
  const showToast = useToast();
  const busy = useRef(false);
  const [pending, setPending] = useState(false);

  const run = async (action: () => Promise<void>) => {
    if (busy.current) return;
    busy.current = true;
    setPending(true);
    try {
      await action();
    } finally {
      busy.current = false;
      setPending(false);
    }
  };

  const choose = (localId: string) =>
    run(async () => {
      const result = await handOverSession(() => switchAccount(accountStorage(), getSupabaseClient(), localId), () => true);
      if (result.ok) return;
      menuLog.error('switching accounts failed', { localId, error: result.error.message });
      accountsStoreHydrate();
      showToast(tCommon('actionFailed', { message: result.error.message }), 'error');
      // Without a stash the account can only come back through a fresh sign-in.
      if (result.error.kind === 'no-stash') push('/accounts/add');
    });

  const remove = (localId: string) =>
    run(async () => {
      const result = await handOverSession(
        () => removeAccount(accountStorage(), getSupabaseClient(), localId),
        ({ wasActive }) => wasActive,
      );
      accountsStoreHydrate();
      if (!result.ok) {
        menuLog.error('removing an account failed', { localId, error: result.error.message });
        showToast(tCommon('actionFailed', { message: result.error.message }), 'error');
      }
    });

  return (
    <div data-slot="account-menu" aria-busy={pending || undefined}>
      <DropdownMenuSeparator />
      <DropdownMenuLabel className="text-xs text-faint">{t('accounts')}</DropdownMenuLabel>
      {accounts.map((account) => {
        const active = account.localId === activeId;
        return (
          <DropdownMenuItem
            key={account.localId}
            data-account-id={account.localId}
            data-active={active || undefined}
            disabled={pending}
            onSelect={(event) => {
              if (active) return;
              event.preventDefault();
              void choose(account.localId);
            }}
          >
            <span aria-hidden className="flex size-6 shrink-0 items-center justify-center rounded-full bg-accent text-[11px] font-semibold">
              {accountInitial(account.email)}
            </span>
            <span className="min-w-0 flex-1">
              <span className="block truncate text-sm">{account.displayName}</span>
              <span data-slot="account-email" className="block truncate text-xs text-muted-foreground">
                {account.email}
              </span>
            </span>
            {active ? (
              <CheckIcon aria-label={t('active')} className="size-4 text-primary" />
            ) : (
              <button
                type="button"
                aria-label={t('remove')}
                title={t('remove')}
                disabled={pending}
                className="pointer-events-auto flex size-6 items-center justify-center rounded text-muted-foreground hover:bg-destructive/10 hover:text-destructive"
                onPointerDown={stop}
                onPointerUp={stop}
                onKeyDown={stop}
                onClick={(event) => {
                  event.stopPropagation();
                  void remove(account.localId);
                }}
              >
                <XIcon className="size-3.5" />
              </button>
            )}
          </DropdownMenuItem>
        );
      })}
      <DropdownMenuItem onSelect={() => push('/accounts/add')}>
        <PlusIcon className="size-4" />
        {t('add')}
      </DropdownMenuItem>
      <DropdownMenuSeparator />
    </div>
  );
}

function accountsStoreHydrate() {
  accountsStore.getState().hydrate(accountStorage());
}
