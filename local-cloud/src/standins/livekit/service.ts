// What the `call` function needs of the call service: an address, access tokens for a call's room,
// the room's settings and closing it. The stand-in of this folder implements it; a hosted service
// would be reached through the same few operations.
import { signJwt } from '../../jwt.js';

/** One participant's right to join one room. */
export interface RoomGrant {
  room: string;
  identity: string;
  name: string;
  /** When the token stops being accepted (seconds since the epoch). */
  expiresAt: number;
}

/** The room and identity a checked token grants. */
export interface Admission {
  room: string;
  identity: string;
  name: string;
}

export interface RoomSettings {
  /** Record each participant's audio for the call's transcript and minutes. */
  recordAudio: boolean;
  /** When the room closes by itself (the plan's limit), or null. */
  endsAt: Date | null;
}

/** The audio a closed room recorded: one file per participant track (WebM/Opus) with the speaker's name. */
export interface RoomRecording {
  files: { path: string; name: string }[];
  /** The folder holding the files; the receiver removes it when done. */
  dir: string;
}

export interface CallService {
  /** The signalling address clients connect to ("ws://…/livekit"). */
  readonly url: string;
  /** A signed access token. */
  token(grant: RoomGrant): string;
  /** Creates or updates a room's settings (before or after participants joined). */
  configureRoom(room: string, settings: RoomSettings): void;
  /** Disconnects everyone, forgets the room and answers its recorded audio (null when none was recorded). */
  closeRoom(room: string): Promise<RoomRecording | null>;
}

/** LiveKit's access-token claims (HS256): issuer = API key, subject = identity, and the video grant. */
export function signRoomToken(grant: RoomGrant, apiKey: string, secret: string, nowSec = Math.floor(Date.now() / 1000)): string {
  return signJwt(
    {
      iss: apiKey,
      sub: grant.identity,
      name: grant.name,
      nbf: nowSec - 10,
      exp: grant.expiresAt,
      video: {
        room: grant.room,
        roomJoin: true,
        canPublish: true,
        canSubscribe: true,
        canPublishData: true,
      },
    },
    secret,
  );
}
