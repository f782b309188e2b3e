import { useTranslations } from 'use-intl';
import { cn } from '../ui/cn';
import { PROVIDER_NAMES, type ProviderId } from './config';

const MARK_COLORS: Record<ProviderId, string> = { github: '#e6e6e6', gitlab: '#fc6d26', bitbucket: '#2684ff' };

/** A provider's mark: its initial on the provider's colour. */
export function ProviderLogo({ provider, className }: { provider: ProviderId; className?: string }) {
  return (
    <span
      aria-hidden
      data-provider-logo={provider}
      style={{ backgroundColor: MARK_COLORS[provider] }}
      className={cn('flex size-5 items-center justify-center rounded text-[11px] font-bold text-[#0b0d10]', className)}
    >
      {PROVIDER_NAMES[provider][0]}
    </span>
  );
}

/** The choice among the offered providers; nothing when there is only one to choose. */
export function ProviderSelect({
  providers,
  value,
  onChange,
}: {
  providers: readonly ProviderId[];
  value: ProviderId;
  onChange(provider: ProviderId): void;
}) {
  const t = useTranslations('ProviderConnect');
  if (providers.length < 2) return null;
  return (
    <div role="radiogroup" aria-label={t('chooseProvider')} data-slot="provider-select" className="flex flex-col gap-1.5">
      <span className="text-xs font-medium text-muted-foreground">{t('chooseProvider')}</span>
      <div className="flex gap-2">
        {providers.map((provider) => (
          <button
            key={provider}
            type="button"
            role="radio"
            aria-checked={provider === value}
            onClick={() => onChange(provider)}
            className={cn(
              'flex flex-1 items-center justify-center gap-2 rounded-md border px-3 py-2 text-sm',
              provider === value ? 'border-primary bg-accent font-medium' : 'border-border hover:bg-accent',
            )}
          >
            <ProviderLogo provider={provider} />
            {PROVIDER_NAMES[provider]}
          </button>
        ))}
      </div>
    </div>
  );
}
