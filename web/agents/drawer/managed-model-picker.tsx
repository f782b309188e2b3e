import { ChevronDown, Cpu } from 'lucide-react';
import { useTranslations } from 'use-intl';
import { MANAGED_AGENT_MODELS } from '../../app/agents/managed-agent';
import { Button } from '../../app/ui/button';
import { DropdownMenu, DropdownMenuContent, DropdownMenuLabel, DropdownMenuRadioGroup, DropdownMenuRadioItem, DropdownMenuTrigger } from '../../app/ui/menus';

/** The managed agent's model menu; a value that is no managed model shows the first model. */
export function ManagedModelPicker({ value, onChange, disabled = false }: { value: string; onChange(key: string): void; disabled?: boolean }) {
  const t = useTranslations('Agent');
  const chosen = MANAGED_AGENT_MODELS.find((model) => model.key === value) ?? MANAGED_AGENT_MODELS[0];
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild disabled={disabled}>
        <Button type="button" variant="ghost" size="sm" className="h-7 px-2 text-[11px]" aria-label={t('model')} title={t('model')}>
          <Cpu className="size-3.5" aria-hidden />
          <span data-slot="model-label">{chosen.label}</span>
          <ChevronDown className="size-3" aria-hidden />
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="start">
        <DropdownMenuLabel>{t('model')}</DropdownMenuLabel>
        <DropdownMenuRadioGroup value={chosen.key} onValueChange={onChange}>
          {MANAGED_AGENT_MODELS.map((model) => (
            <DropdownMenuRadioItem key={model.key} value={model.key}>
              <span>{model.label}</span>
              <span className="ml-auto pl-3 text-[11px] text-muted-foreground">{t('credits', { weight: model.creditWeight })}</span>
            </DropdownMenuRadioItem>
          ))}
        </DropdownMenuRadioGroup>
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
