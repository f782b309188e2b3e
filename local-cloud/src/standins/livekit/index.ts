// Stand-in of the call service: LiveKit's signalling protocol (protobuf over WebSocket, the
// two-connection form) with media relayed by werift, served by the local cloud itself under
// "/livekit". Rooms are the calls of the `call` function; tokens are checked with the cloud's own
// secret. Only the local cloud runs this.
import { rmSync } from 'node:fs';
import type { IncomingMessage } from 'node:http';
import type { Duplex } from 'node:stream';
import { WebSocketServer, type WebSocket } from 'ws';
import type { CloudSettings } from '../../config.js';
import { verifyJwt } from '../../jwt.js';
import type { CallRoom, MediaOptions } from './room.js';

export type { MediaOptions };
import { signRoomToken, type Admission, type CallService, type RoomGrant, type RoomRecording, type RoomSettings } from './service.js';

export const LIVEKIT_PATH = '/livekit';

// Rooms relay media through werift, which with the signalling protocol takes most of a second to
// load: the cloud loads them when the first participant enters.
let roomModule: Promise<typeof import('./room.js')> | null = null;
const loadRooms = () => (roomModule ??= import('./room.js'));

/** Removes what a closed room recorded (the call was not transcribed). */
function discard(recording: RoomRecording | null): void {
  if (recording) rmSync(recording.dir, { recursive: true, force: true });
}

export type { Admission };

function text(status: number, body: string): Response {
  return new Response(body, { status, headers: { 'content-type': 'text/plain; charset=utf-8' } });
}

export class LiveKitStandin implements CallService {
  private readonly rooms = new Map<string, CallRoom>();
  private readonly settingsOf = new Map<string, RoomSettings>();
  /** Rooms of ended calls: their tokens may still be unexpired, but nobody enters again. */
  private readonly ended = new Set<string>();
  private readonly wss = new WebSocketServer({ noServer: true, maxPayload: 1024 * 1024 });

  private readonly limits = new Map<string, NodeJS.Timeout>();
  /**
   * Ends a call whose plan limit was reached (the cloud ends the call record, which closes the
   * room); without it the room is just closed.
   */
  onLimitReached: ((room: string) => Promise<void>) | null = null;
  /**
   * Whether an identity may be in a room now (the cloud asks whether the user still sees the call);
   * a valid token is not enough once the access behind it has ended. Everyone may without it.
   */
  mayEnter: ((room: string, identity: string) => Promise<boolean>) | null = null;

  constructor(private readonly settings: CloudSettings, private readonly media: MediaOptions = {}) {}

  get url(): string {
    return `${this.settings.publicUrl.replace(/^http/, 'ws')}${LIVEKIT_PATH}`;
  }

  token(grant: RoomGrant): string {
    return signRoomToken(grant, this.settings.livekitApiKey, this.settings.livekitSecret);
  }

  /** The room and identity a token grants, or null for a token this service did not sign or that expired. */
  admit(token: string | null): Admission | null {
    if (!token) return null;
    const claims = verifyJwt(token, this.settings.livekitSecret);
    const video = claims?.video as { room?: unknown; roomJoin?: unknown } | undefined;
    if (!claims || claims.iss !== this.settings.livekitApiKey || typeof claims.sub !== 'string' || !claims.sub) return null;
    if (typeof claims.nbf === 'number' && claims.nbf > Math.floor(Date.now() / 1000)) return null;
    if (!video || video.roomJoin !== true || typeof video.room !== 'string' || !video.room) return null;
    return { room: video.room, identity: claims.sub, name: typeof claims.name === 'string' ? claims.name : '' };
  }

  configureRoom(room: string, settings: RoomSettings): void {
    this.settingsOf.set(room, settings);
    this.rooms.get(room)?.configure(settings);
    clearTimeout(this.limits.get(room));
    this.limits.delete(room);
    const wait = settings.endsAt ? Math.max(0, settings.endsAt.getTime() - Date.now()) : null;
    // Timers wait at most about 24 days; plan limits are minutes.
    if (wait !== null && wait < 2 ** 31) {
      this.limits.set(room, setTimeout(() => {
        this.limits.delete(room);
        const end = this.onLimitReached ?? ((name: string) => this.closeRoom(name).then(discard));
        end(room).catch((e) => console.error('[local-cloud] ending a call at its limit failed:', e));
      }, wait));
    }
  }

  async closeRoom(room: string): Promise<RoomRecording | null> {
    const open = this.rooms.get(room);
    this.rooms.delete(room);
    this.settingsOf.delete(room);
    clearTimeout(this.limits.get(room));
    this.limits.delete(room);
    this.ended.add(room);
    return open ? open.close() : null;
  }

  /** A room that is open now (tests and benches look inside). */
  room(name: string): CallRoom | undefined {
    return this.rooms.get(name);
  }

  /**
   * HTTP requests under "/livekit": the validation of the connection address. The single-connection
   * path "/rtc/v1" is unknown here, as on a server of the older protocol, so clients fall back to the
   * two-connection one. Null for paths outside "/livekit".
   */
  handle(request: Request, url: URL): Response | null {
    if (url.pathname !== LIVEKIT_PATH && !url.pathname.startsWith(`${LIVEKIT_PATH}/`)) return null;
    if (request.method === 'GET' && url.pathname === `${LIVEKIT_PATH}/rtc/validate`) {
      const admission = this.admit(url.searchParams.get('access_token'));
      if (!admission) return text(401, 'invalid token');
      return this.ended.has(admission.room) ? text(404, 'requested room does not exist') : text(200, 'success');
    }
    return text(404, 'page not found');
  }

  /** Takes a WebSocket upgrade of "/livekit/rtc"; false for other paths (the caller answers them). */
  upgrade(req: IncomingMessage, socket: Duplex, head: Buffer, url: URL): boolean {
    if (url.pathname !== LIVEKIT_PATH && !url.pathname.startsWith(`${LIVEKIT_PATH}/`)) return false;
    const admission = url.pathname === `${LIVEKIT_PATH}/rtc` ? this.admit(url.searchParams.get('access_token')) : null;
    if (!admission || this.ended.has(admission.room)) {
      const status = url.pathname === `${LIVEKIT_PATH}/rtc` ? '401 Unauthorized' : '404 Not Found';
      socket.end(`HTTP/1.1 ${status}\r\nconnection: close\r\ncontent-length: 0\r\n\r\n`);
      return true;
    }
    void Promise.all([this.allowed(admission.room, admission.identity), loadRooms()]).then(([allowed, { CallRoom }]) => {
      if (!allowed || this.ended.has(admission.room)) {
        socket.end(`HTTP/1.1 403 Forbidden\r\nconnection: close\r\ncontent-length: 0\r\n\r\n`);
        return;
      }
      this.enter(req, socket, head, admission, CallRoom);
    }).catch((e) => {
      console.error('[local-cloud] entering a call failed:', e);
      socket.destroy();
    });
    return true;
  }

  private async allowed(room: string, identity: string): Promise<boolean> {
    try {
      return (await this.mayEnter?.(room, identity)) ?? true;
    } catch (e) {
      console.error('[local-cloud] checking a call participant failed:', e);
      return false;
    }
  }

  /**
   * Checks the participants of the open rooms again (of one identity, or all for null) and
   * disconnects those whose access ended.
   */
  async recheck(identity: string | null): Promise<void> {
    for (const [name, room] of [...this.rooms]) {
      for (const who of room.identities()) {
        if (identity !== null && who !== identity) continue;
        if (!(await this.allowed(name, who))) room.remove(who);
      }
    }
  }

  private enter(req: IncomingMessage, socket: Duplex, head: Buffer, admission: Admission, CallRoom: typeof import('./room.js').CallRoom): void {
    this.wss.handleUpgrade(req, socket, head, (ws: WebSocket) => {
      let room = this.rooms.get(admission.room);
      if (!room) {
        room = new CallRoom(admission.room, this.media);
        room.configure(this.settingsOf.get(admission.room) ?? { recordAudio: false, endsAt: null });
        room.onEmpty = () => {
          // An empty room keeps its recording until the call is ended.
          if (!room!.hasRecording() && this.rooms.get(admission.room) === room) this.rooms.delete(admission.room);
        };
        this.rooms.set(admission.room, room);
      }
      room.accept(ws, admission);
    });
  }

  /** Closes every room (the cloud is stopping); recordings are dropped. */
  async close(): Promise<void> {
    for (const timer of this.limits.values()) clearTimeout(timer);
    this.limits.clear();
    const rooms = [...this.rooms.values()];
    this.rooms.clear();
    for (const room of rooms) {
      discard(await room.close());
    }
    this.wss.close();
  }
}
