import { BellOff, Smile } from 'lucide-react';
import { useState } from 'react';
import { useTranslations } from 'use-intl';
import { DEFAULT_STATUS_EMOJI, DND_PRESETS, dndUntilFor, isDndActive, STATUS_PRESETS, statusFromFields } from '../../app/presence/presence-rules';
import { presenceStore } from '../../app/presence/presence-store';
import { Button } from '../../app/ui/button';
import { Popover, PopoverContent, PopoverTrigger } from '../../app/ui/menus';

export const STATUS_TEXT_MAX = 80;

/** What the emoji field keeps of an edit: the last two code units, at most. */
export const lastEmoji = (value: string): string => value.slice(-2);

/** The user's status and do-not-disturb, from a small pop-over. */
export function StatusMenu() {
  const t = useTranslations('Messages');
  const myStatus = presenceStore((state) => state.myStatus);
  const dndUntil = presenceStore((state) => state.dndUntil);
  const [open, setOpen] = useState(false);
  const [emoji, setEmoji] = useState(myStatus?.emoji ?? DEFAULT_STATUS_EMOJI);
  const [text, setText] = useState(myStatus?.text ?? '');
  const dnd = isDndActive(dndUntil, Date.now());
  const save = () => {
    presenceStore.getState().setMyStatus(statusFromFields(emoji, text));
    setOpen(false);
  };
  return (
    <Popover
      open={open}
      onOpenChange={(next) => {
        if (next) {
          setEmoji(myStatus?.emoji ?? DEFAULT_STATUS_EMOJI);
          setText(myStatus?.text ?? '');
        }
        setOpen(next);
      }}
    >
      <PopoverTrigger asChild>
        <button type="button" aria-label={t('statusMenu')} title={t('statusMenu')} data-slot="status-menu" className="flex size-7 items-center justify-center rounded-md hover:bg-muted">
          {dnd ? <BellOff className="size-4" aria-hidden /> : myStatus ? <span>{myStatus.emoji}</span> : <Smile className="size-4" aria-hidden />}
        </button>
      </PopoverTrigger>
      <PopoverContent align="end" className="flex w-[280px] flex-col gap-3 p-3">
        <section className="flex flex-col gap-2">
          <h3 className="text-sm font-semibold">{t('setStatus')}</h3>
          <div className="flex gap-2">
            <input
              aria-label={t('statusEmoji')}
              value={emoji}
              maxLength={4}
              onChange={(event) => setEmoji(lastEmoji(event.target.value))}
              className="h-8 w-12 rounded-md border border-input bg-background text-center"
            />
            <input
              aria-label={t('statusPlaceholder')}
              placeholder={t('statusPlaceholder')}
              value={text}
              maxLength={STATUS_TEXT_MAX}
              onChange={(event) => setText(event.target.value)}
              onKeyDown={(event) => {
                if (event.key === 'Enter' && !event.nativeEvent.isComposing && event.keyCode !== 229) {
                  event.preventDefault();
                  save();
                }
              }}
              className="h-8 min-w-0 flex-1 rounded-md border border-input bg-background px-2 text-sm"
            />
          </div>
          <div className="flex flex-wrap gap-1">
            {STATUS_PRESETS.map((preset) => (
              <button
                key={preset.textKey}
                type="button"
                className="rounded-md border border-border px-2 py-0.5 text-xs hover:bg-muted"
                onClick={() => {
                  setEmoji(preset.emoji);
                  setText(t(preset.textKey));
                }}
              >
                {preset.emoji} {t(preset.textKey)}
              </button>
            ))}
          </div>
          <div className="flex gap-2">
            <Button size="sm" onClick={save}>
              {t('save')}
            </Button>
            <Button
              size="sm"
              variant="outline"
              onClick={() => {
                setEmoji(DEFAULT_STATUS_EMOJI);
                setText('');
                presenceStore.getState().setMyStatus(null);
              }}
            >
              {t('clear')}
            </Button>
          </div>
        </section>
        <section className="flex flex-col gap-2 border-t border-border pt-3">
          <h3 className="text-sm font-semibold">{t('doNotDisturb')}</h3>
          <p className="text-xs text-muted-foreground">{t('dndHint')}</p>
          {dnd ? (
            <Button size="sm" variant="outline" onClick={() => presenceStore.getState().setDndUntil(null)}>
              {t('dndOff')}
            </Button>
          ) : (
            <div className="flex flex-wrap gap-1">
              {DND_PRESETS.map((preset) => (
                <button
                  key={preset.labelKey}
                  type="button"
                  className="rounded-md border border-border px-2 py-0.5 text-xs hover:bg-muted"
                  onClick={() => presenceStore.getState().setDndUntil(dndUntilFor(preset.choice, Date.now()))}
                >
                  {t(preset.labelKey)}
                </button>
              ))}
            </div>
          )}
        </section>
      </PopoverContent>
    </Popover>
  );
}
