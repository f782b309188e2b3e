import type { GitHost } from './git-host.js';

/**
 * The stand-ins of external services that a local cloud runs. They exist only here: an app pointed
 * at a real cloud talks to the real services instead.
 */
export interface Standins {
  /** The git hosting provider's repositories (null when this cloud runs none, as in most tests). */
  gitHost: GitHost | null;
}
