import { X } from 'lucide-react';
import type { ReactNode } from 'react';
import { useTranslations } from 'use-intl';
import { useHotkey } from '../../app/hotkeys/provider';
import { useAgentDrawerOpen, useCloseAgentDrawer, useToggleAgentDrawer } from '../../app/shell/page-context';
import { Button } from '../../app/ui/button';
import { cn } from '../../app/ui/cn';

/**
 * The side panel over the right edge where the user talks to an agent. Its
 * content stays mounted while it is closed, so a conversation survives.
 */
export function AgentDrawer({ section }: { section: ReactNode }) {
  const t = useTranslations('Agent');
  const isOpen = useAgentDrawerOpen();
  const close = useCloseAgentDrawer();
  const toggle = useToggleAgentDrawer();
  useHotkey('mod+i', () => toggle(), { allowInInput: true });
  useHotkey('escape', () => close(), { enabled: isOpen, allowInInput: true, priority: 20 });
  return (
    <>
      {isOpen && <div data-slot="agent-drawer-backdrop" aria-hidden tabIndex={-1} onClick={close} className="fixed inset-0 z-40 bg-black/40 lg:hidden" />}
      <aside
        data-slot="agent-drawer"
        data-state={isOpen ? 'open' : 'closed'}
        aria-label={t('title')}
        aria-hidden={isOpen ? undefined : true}
        inert={!isOpen}
        className={cn(
          'fixed inset-y-0 right-0 z-50 flex h-dvh w-full flex-col border-l border-border bg-background shadow-xl transition-transform duration-200 ease-out sm:w-[400px]',
          isOpen ? 'translate-x-0' : 'pointer-events-none translate-x-full',
        )}
      >
        <div className="flex h-11 shrink-0 items-center justify-between border-b border-border px-3">
          <span className="text-xs text-muted-foreground">{t('toggleHint')}</span>
          <Button type="button" variant="ghost" size="icon" className="size-7" onClick={close} title={t('close')} aria-label={t('close')}>
            <X aria-hidden />
          </Button>
        </div>
        <div className="min-h-0 flex-1">{section}</div>
      </aside>
    </>
  );
}
