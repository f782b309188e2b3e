import { ArrowRight, Sparkles } from 'lucide-react';
import { useTranslations } from 'use-intl';
import { useOpenAgentDrawer } from '../shell/page-context';
import { Button } from '../ui/button';

/** Opens the agent drawer (never closes it): a compact bar button or the project home's wide card. */
export function AgentLauncherButton({ variant = 'bar' }: { variant?: 'bar' | 'hero' }) {
  const t = useTranslations('Agent');
  const open = useOpenAgentDrawer();
  if (variant === 'hero') {
    return (
      <button
        type="button"
        data-slot="agent-launcher-hero"
        onClick={open}
        className="flex w-full items-center gap-3 rounded-lg border border-border bg-card p-4 text-left transition-colors hover:bg-accent"
      >
        <Sparkles className="size-5 shrink-0 text-primary" aria-hidden />
        <span className="flex min-w-0 flex-1 flex-col">
          <span className="text-sm font-medium">{t('title')}</span>
          <span className="text-xs text-muted-foreground">{t('heroBody')}</span>
        </span>
        <ArrowRight className="size-4 shrink-0 text-muted-foreground" aria-hidden />
      </button>
    );
  }
  return (
    <Button type="button" variant="ghost" size="sm" data-slot="agent-launcher-bar" onClick={open} title={t('launcherTooltip')} aria-label={t('title')}>
      <Sparkles className="text-primary" aria-hidden />
      <span className="hidden sm:inline">{t('title')}</span>
    </Button>
  );
}
