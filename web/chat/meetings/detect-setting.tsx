import { useTranslations } from 'use-intl';
import { isDesktop } from '../../app/desktop/bridge';
import { Switch } from '../../app/ui/inputs';
import { SettingsCard, SettingsRow } from '../../app/ui/settings';
import { meetingDetectStore, usePromptOnDetect } from './detect-store';

/** The desktop's meeting detection card; nothing outside the desktop shell. */
export function MeetingDetectSetting() {
  if (!isDesktop()) return null;
  return <MeetingDetectCard />;
}

function MeetingDetectCard() {
  const t = useTranslations('MeetingDetect');
  const promptOnDetect = usePromptOnDetect();
  return (
    <SettingsCard data-slot="meeting-detect-setting">
      <div className="flex flex-col gap-0.5 px-4 pt-3">
        <h2 className="text-sm font-medium">{t('cardTitle')}</h2>
        <p className="text-xs text-muted-foreground">{t('cardHint')}</p>
      </div>
      <SettingsRow
        label={t('switchLabel')}
        hint={t('switchHint')}
        control={
          <Switch
            aria-label={t('switchLabel')}
            checked={promptOnDetect}
            onCheckedChange={(value) => meetingDetectStore.getState().setPromptOnDetect(value)}
          />
        }
      />
    </SettingsCard>
  );
}
