// What a refused join tells the user.
import { CreditsExhaustedError, RecordingNotAvailableError } from '../../app/meetings/invoke';

export type JoinRefusal = 'credits' | 'recording' | 'other';

export function joinRefusal(error: unknown): JoinRefusal {
  if (error instanceof CreditsExhaustedError) return 'credits';
  if (error instanceof RecordingNotAvailableError) return 'recording';
  return 'other';
}

/** The catalog key ("Call" namespace) of the error line for a refused join. */
export const JOIN_ERROR_KEYS: Record<JoinRefusal, 'errorCreditsExhausted' | 'errorRecordingNotAvailable' | 'errorJoinFailed'> = {
  credits: 'errorCreditsExhausted',
  recording: 'errorRecordingNotAvailable',
  other: 'errorJoinFailed',
};
