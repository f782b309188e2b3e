// A recording asked for elsewhere (the meeting prompt): the Meetings page takes it up when it opens.

export const RECORDING_REQUEST_TTL_MS = 60_000;

export interface RecordingRequest {
  projectId: string;
  requestedAt: number;
}

export function createRecordingRequestStore(now: () => number = Date.now) {
  let pending: RecordingRequest | null = null;
  return {
    /** Files a request for a project, in place of any earlier one. */
    request(projectId: string): void {
      pending = { projectId, requestedAt: now() };
    },
    /** Whether a fresh request for this project was waiting; it is then used up. */
    consume(projectId: string): boolean {
      if (!pending) return false;
      if (now() - pending.requestedAt > RECORDING_REQUEST_TTL_MS) {
        pending = null;
        return false;
      }
      if (pending.projectId !== projectId) return false;
      pending = null;
      return true;
    },
    peek(): RecordingRequest | null {
      return pending;
    },
  };
}

export const recordingRequestStore = createRecordingRequestStore();
