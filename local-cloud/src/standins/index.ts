import type { GitHost } from './git-host.js';
import type { CallService } from './livekit/service.js';
import type { ManagedAgentStandin } from './managed-agent.js';
import type { PaymentStandin } from './payments.js';
import type { ProviderStandin } from './providers.js';
import type { MeetingTranscriber } from './transcription.js';

/**
 * The stand-ins of external services that a local cloud runs. They exist only here: an app pointed
 * at a real cloud talks to the real services instead.
 */
export interface Standins {
  /** The git hosting provider's repositories (null when this cloud runs none, as in most tests). */
  gitHost: GitHost | null;
  /** The git hosting providers' consent pages and the web origin's return pages (always run). */
  providers: ProviderStandin;
  /** The payment provider's checkout and portal pages (always run). */
  payments: PaymentStandin;
  /** Speech-to-text and minutes of meeting notes (always run; needs Debian's pocketsphinx and ffmpeg). */
  transcription: MeetingTranscriber;
  /** The managed cloud agent: scripted turns behind the `agent` function (always run). */
  managedAgent: ManagedAgentStandin;
  /** The video-call service: rooms, access tokens and their signalling under "/livekit" (always run). */
  calls: CallService;
}
