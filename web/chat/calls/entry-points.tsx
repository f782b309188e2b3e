// The channel view's ways into a call: the call button, the banner of a running call and the
// meeting records of past calls.
import { ChevronDown, ChevronRight, FileText, Video } from 'lucide-react';
import { useState } from 'react';
import { useFormatter, useTranslations } from 'use-intl';
import { CompactMarkdown } from '../../app/agents/compact-markdown';
import { useActiveCall, useCallNotes } from '../../app/calls/hooks';
import { participantInitial, type CallNote, type Participant } from '../../app/calls/records';
import { useCallSignal } from '../../app/calls/signal';
import { openCallWindow } from '../../app/desktop/hooks';
import { Button } from '../../app/ui/button';
import { cn } from '../../app/ui/cn';

const SHOWN_INITIALS = 5;

export function CallButton({ channelId }: { channelId: string }) {
  const t = useTranslations('Call');
  const { activeCall } = useActiveCall(channelId);
  const label = activeCall ? t('join') : t('startMeeting');
  return (
    <button
      type="button"
      data-slot="call-button"
      aria-label={label}
      title={label}
      aria-pressed={!!activeCall}
      onClick={() => openCallWindow(channelId)}
      className={cn('flex h-8 items-center gap-1 rounded-md px-2 hover:bg-muted', activeCall && 'bg-muted text-primary')}
    >
      <Video className="size-4" aria-hidden />
    </button>
  );
}

export function ActiveCallBanner({ channelId, active, participants }: { channelId: string; active: boolean; participants: readonly Participant[] }) {
  const t = useTranslations('Call');
  if (!active) return null;
  const shown = participants.slice(0, SHOWN_INITIALS);
  const others = participants.length - shown.length;
  return (
    <div data-slot="active-call-banner" className="flex shrink-0 items-center gap-3 border-b border-border bg-primary/10 px-4 py-2 text-sm">
      <Video className="size-4 shrink-0 text-primary" aria-hidden />
      <span className="font-medium" data-slot="active-call-text">
        {participants.length > 0 ? t('meetingInProgressCount', { count: participants.length }) : t('meetingInProgress')}
      </span>
      <div className="flex items-center -space-x-1" data-slot="active-call-participants">
        {shown.map((p) => (
          <span
            key={p.userId}
            title={p.name}
            data-slot="participant-initial"
            className="flex size-6 items-center justify-center rounded-full border border-background bg-muted text-xs font-semibold"
          >
            {participantInitial(p.name)}
          </span>
        ))}
        {others > 0 && <span className="pl-2 text-xs text-muted-foreground">{t('moreParticipants', { count: others })}</span>}
      </div>
      <Button size="sm" className="ml-auto" onClick={() => openCallWindow(channelId)}>
        {t('join')}
      </Button>
    </div>
  );
}

/** The banner fed by the channel's call status and its signalling topic. */
export function ChannelCallBanner({ channelId }: { channelId: string }) {
  const { activeCall } = useActiveCall(channelId);
  const { participants } = useCallSignal(channelId);
  return <ActiveCallBanner channelId={channelId} active={!!activeCall} participants={participants} />;
}

/** The header toggle of the meeting records; shown only when the channel has call notes. */
export function MeetingRecordsToggle({ channelId, open, onToggle }: { channelId: string; open: boolean; onToggle(): void }) {
  const t = useTranslations('Call');
  const { notes } = useCallNotes(channelId);
  if (notes.length === 0) return null;
  return (
    <button
      type="button"
      data-slot="meeting-records-toggle"
      aria-label={t('meetingRecords')}
      title={t('meetingRecords')}
      aria-pressed={open}
      onClick={onToggle}
      className={cn('flex h-8 items-center gap-1 rounded-md px-2 hover:bg-muted', open && 'bg-muted')}
    >
      <FileText className="size-4" aria-hidden />
      <span className="text-xs">{notes.length}</span>
    </button>
  );
}

function RecordEntry({ note }: { note: CallNote }) {
  const t = useTranslations('Call');
  const format = useFormatter();
  const [open, setOpen] = useState(false);
  const started = new Date(note.startedAt);
  return (
    <li data-slot="meeting-record" data-kind={note.kind} className="border-b border-border">
      <button type="button" aria-expanded={open} onClick={() => setOpen((o) => !o)} className="flex w-full items-center gap-2 px-4 py-2 text-left hover:bg-muted">
        {open ? <ChevronDown className="size-4 shrink-0" aria-hidden /> : <ChevronRight className="size-4 shrink-0" aria-hidden />}
        <span className="text-sm font-medium" data-slot="meeting-record-title">{note.kind === 'minutes' ? t('aiMinutes') : t('transcript')}</span>
        <span className="ml-auto text-xs text-muted-foreground">
          {Number.isNaN(started.getTime()) ? '' : format.dateTime(started, { dateStyle: 'medium', timeStyle: 'short' })}
        </span>
      </button>
      {open && (
        <div className="px-4 pb-3">
          <CompactMarkdown body={note.markdown} />
        </div>
      )}
    </li>
  );
}

export function MeetingRecordsPanel({ channelId }: { channelId: string }) {
  const t = useTranslations('Call');
  const { notes } = useCallNotes(channelId);
  return (
    <aside data-slot="meeting-records-panel" className="flex w-80 shrink-0 flex-col border-l border-border">
      <h3 className="border-b border-border px-4 pt-3 text-sm font-semibold">{t('meetingRecords')}</h3>
      <p className="border-b border-border px-4 pb-3 text-xs text-muted-foreground">{t('meetingRecordsHint')}</p>
      <ul className="min-h-0 flex-1 overflow-y-auto">
        {notes.map((note) => (
          <RecordEntry key={note.id} note={note} />
        ))}
      </ul>
    </aside>
  );
}
