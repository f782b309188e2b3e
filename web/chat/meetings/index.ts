import { createElement } from 'react';
import type { AppRegistry } from '../../app/extensions/registry';
import { MeetingDetectSetting } from './detect-setting';
import { MeetingPromptView } from './meeting-prompt';
import { MeetingsPage } from './meetings-page';
import { MeetingDetectEffect, MeetingPromptSyncEffect } from './use-meeting-detect';

/** The Meetings page with the desktop's detection setting below its recorder. */
function MeetingsRoute() {
  return createElement(MeetingsPage, { deviceSlot: createElement(MeetingDetectSetting) });
}

/** What meeting notes place into the application's slots. */
export function registerMeetings(app: AppRegistry): void {
  app.page('meetings', MeetingsRoute);
  app.effect('meeting-detect', MeetingDetectEffect);
  app.windowEffect('meeting-prompt-sync', 'query', MeetingPromptSyncEffect);
  app.meetingPromptContent(MeetingPromptView);
}
