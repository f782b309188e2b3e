import { useTranslations } from 'use-intl';
import { extensions } from '../extensions/registry';
import { MountAll } from '../extensions/slots';
import { AppGate } from '../shell/app-gate';
import { SkeletonRows } from '../ui/skeleton';
import { AppProviders, SecondaryWindowProviders } from './app-providers';
import type { WindowChoice } from './hash';

// Stands where a window's own view mounts while no area provides it.
function ViewSlot() {
  const t = useTranslations('common');
  return <SkeletonRows label={t('loading')} />;
}

export function MainWindow() {
  return (
    <AppProviders>
      <div data-window="main" className="h-dvh w-full">
        <AppGate />
      </div>
      <MountAll entries={extensions().mainWindowBanners} />
    </AppProviders>
  );
}

export function CallWindow({ channelId, expectedCallId }: { channelId: string; expectedCallId?: string }) {
  const CallPage = extensions().callWindowContent;
  return (
    <SecondaryWindowProviders>
      <div data-window="call" data-channel-id={channelId} data-expected-call-id={expectedCallId} className="h-dvh w-full">
        {CallPage ? <CallPage channelId={channelId} expectedCallId={expectedCallId} /> : <ViewSlot />}
      </div>
    </SecondaryWindowProviders>
  );
}

export function MeetingPromptWindow() {
  const MeetingPromptView = extensions().meetingPromptContent;
  return (
    <SecondaryWindowProviders>
      <div data-window="meeting-prompt" className="h-dvh w-full overflow-hidden bg-card">
        {MeetingPromptView ? <MeetingPromptView /> : <ViewSlot />}
      </div>
    </SecondaryWindowProviders>
  );
}

export function WindowRoot({ choice }: { choice: WindowChoice }) {
  switch (choice.kind) {
    case 'call':
      return <CallWindow channelId={choice.channelId} expectedCallId={choice.expectedCallId} />;
    case 'meeting-prompt':
      return <MeetingPromptWindow />;
    case 'main':
      return <MainWindow />;
  }
}
