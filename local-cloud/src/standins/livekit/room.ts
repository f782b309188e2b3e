// One room of the call stand-in: its participants, each with a signalling socket and two peer
// connections (the client publishes on one, receives on the other), the forwarding of every
// published track to the other participants (per receiver the simulcast layer its settings ask for,
// keyframes asked for whenever a receiver needs one; lost packets a receiver reports are sent again
// from the last packets sent to it) and, while AI minutes are on, a WebM recording of each
// participant's audio.
import { randomBytes } from 'node:crypto';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  JoinResponse, LeaveRequest_Action, ParticipantInfo, ParticipantInfo_State, ParticipantUpdate, Pong, Room,
  ServerInfo, ServerInfo_Edition, SessionDescription, SignalRequest, SignalResponse, SignalTarget, TrackInfo,
  TrackPublishedResponse, TrackSource, TrackType, TrickleRequest, DisconnectReason, LeaveRequest,
} from '@livekit/protocol';
import { LayerForwarder, SINGLE_LAYER, chooseLayer, type TrackSetting } from './forwarder.js';
import {
  MediaStream, MediaStreamTrack, RTCPeerConnection, RTCRtpCodecParameters, RtpPacket, useNACK, usePLI,
  useSdesMid, useSdesRTPStreamId, type RTCRtpTransceiver,
} from 'werift';
import { MediaRecorder } from 'werift/nonstandard';
import type { WebSocket } from 'ws';
import type { Admission, RoomRecording, RoomSettings } from './service.js';

export interface MediaOptions {
  /** Addresses werift may gather candidates on (all interfaces by default). */
  iceAdditionalHostAddresses?: string[];
}

const PROTOCOL_VERSION = '1.9.0';
const PING_INTERVAL_SEC = 5;
const PING_TIMEOUT_SEC = 15;

const sid = (prefix: string) => `${prefix}_${randomBytes(9).toString('base64url')}`;

function peerConnection(media: MediaOptions): RTCPeerConnection {
  return new RTCPeerConnection({
    codecs: {
      audio: [new RTCRtpCodecParameters({ mimeType: 'audio/opus', clockRate: 48000, channels: 2 })],
      video: [new RTCRtpCodecParameters({ mimeType: 'video/VP8', clockRate: 90000, rtcpFeedback: [useNACK(), usePLI()] })],
    },
    // Chrome sends simulcast only when the mid and stream-id extensions are offered back.
    headerExtensions: { audio: [useSdesMid()], video: [useSdesMid(), useSdesRTPStreamId()] },
    iceAdditionalHostAddresses: media.iceAdditionalHostAddresses,
  });
}

/** The track id each media section of an offer carries ("a=msid:{stream} {track}"), by mid. */
export function trackIdsByMid(sdp: string): Record<string, string> {
  const ids: Record<string, string> = {};
  for (const section of sdp.split(/\r?\nm=/).slice(1)) {
    const mid = /\r?\na=mid:(\S+)/.exec(section)?.[1];
    const track = /\r?\na=msid:\S+ (\S+)/.exec(section)?.[1];
    if (mid && track) ids[mid] = track;
  }
  return ids;
}

/** A track a participant published. */
interface Published {
  info: TrackInfo;
  cid: string;
  /** The first layer whose packets arrived (the one recorded, for audio); null before any. */
  source: MediaStreamTrack | null;
  /** Every layer reported, by layer id ('' without simulcast). */
  layers: Map<string, Layer>;
  transceiver: RTCRtpTransceiver | null;
  /** Relays to each receiving participant, by participant sid. */
  relays: Map<string, Relay>;
  recorder: MediaRecorder | null;
}

interface Layer {
  track: MediaStreamTrack;
  /** The SSRC of the layer's packets, once some arrived (until then the layer is not chosen). */
  ssrc: number | null;
}

interface Relay {
  track: MediaStreamTrack;
  transceiver: RTCRtpTransceiver;
  /** For video: the layer this receiver gets and the numbering of its copy. */
  forwarder: LayerForwarder | null;
}

class Participant {
  readonly sid = sid('PA');
  readonly joinedAt = BigInt(Math.floor(Date.now() / 1000));
  version = 1;
  state = ParticipantInfo_State.JOINED;
  readonly tracks = new Map<string, Published>();
  readonly publisher: RTCPeerConnection;
  readonly subscriber: RTCPeerConnection;
  /** Tracks announced with `addTrack` whose media has not been matched yet, by client id. */
  readonly pending = new Map<string, Published>();
  /** Incoming tracks of media sections not matched to an announced track yet. */
  readonly unmatched = new Map<RTCRtpTransceiver, MediaStreamTrack[]>();
  /** What this participant asked for the tracks it receives (quality, size, off), by track sid. */
  readonly trackSettings = new Map<string, TrackSetting>();
  private negotiating = false;
  private renegotiate = false;
  private offerId = 0;

  constructor(readonly admission: Admission, readonly ws: WebSocket, media: MediaOptions) {
    this.publisher = peerConnection(media);
    this.subscriber = peerConnection(media);
  }

  info(): ParticipantInfo {
    return new ParticipantInfo({
      sid: this.sid,
      identity: this.admission.identity,
      name: this.admission.name,
      state: this.state,
      tracks: [...this.tracks.values()].map((t) => t.info),
      joinedAt: this.joinedAt,
      joinedAtMs: this.joinedAt * 1000n,
      version: this.version,
      isPublisher: this.tracks.size > 0,
      permission: { canSubscribe: true, canPublish: true, canPublishData: true },
    });
  }

  send(message: SignalResponse['message']): void {
    if (this.ws.readyState === this.ws.OPEN) this.ws.send(new SignalResponse({ message }).toBinary());
  }

  /** Offers the subscriber connection's current tracks; one offer at a time, a change meanwhile offers again. */
  async negotiate(): Promise<void> {
    if (this.negotiating) {
      this.renegotiate = true;
      return;
    }
    this.negotiating = true;
    this.renegotiate = false;
    let offer;
    try {
      offer = await this.subscriber.createOffer();
      await this.subscriber.setLocalDescription(offer);
    } catch (e) {
      this.negotiating = false;
      throw e;
    }
    const sdp = this.subscriber.localDescription?.sdp ?? offer.sdp;
    this.send({ case: 'offer', value: new SessionDescription({ type: 'offer', sdp, id: ++this.offerId }) });
  }

  async answered(sdp: string): Promise<void> {
    try {
      await this.subscriber.setRemoteDescription({ type: 'answer', sdp });
    } finally {
      this.negotiating = false;
    }
    if (this.renegotiate) await this.negotiate();
  }

  close(): void {
    for (const track of this.tracks.values()) for (const relay of track.relays.values()) relay.track.stop();
    void this.publisher.close().catch(() => {});
    void this.subscriber.close().catch(() => {});
    if (this.ws.readyState === this.ws.OPEN || this.ws.readyState === this.ws.CONNECTING) this.ws.close();
  }
}

export class CallRoom {
  readonly sid = sid('RM');
  private readonly createdAt = BigInt(Math.floor(Date.now() / 1000));
  private readonly participants = new Map<string, Participant>();
  private settings: RoomSettings = { recordAudio: false, endsAt: null };
  private recordingDir: string | null = null;
  private readonly recorded: { path: string; name: string; recorder: MediaRecorder }[] = [];
  private closed = false;
  /** Called when the last participant left. */
  onEmpty: (() => void) | null = null;

  constructor(readonly name: string, private readonly media: MediaOptions) {}

  configure(settings: RoomSettings): void {
    this.settings = settings;
    if (settings.recordAudio) for (const p of this.participants.values()) for (const t of p.tracks.values()) this.record(p, t);
  }

  get size(): number {
    return this.participants.size;
  }

  hasRecording(): boolean {
    return this.recorded.length > 0;
  }

  /** Takes a participant's signalling socket, already admitted to this room. */
  accept(ws: WebSocket, admission: Admission): void {
    if (this.closed) {
      ws.close(1000, 'room closed');
      return;
    }
    const p = new Participant(admission, ws, this.media);
    // The same identity joining again (a reload, a second window) replaces its earlier connection;
    // the newcomer is in first, so the room never looks empty meanwhile.
    const replaced = [...this.participants.values()].filter((other) => other.admission.identity === admission.identity);
    this.participants.set(p.sid, p);
    for (const other of replaced) this.leave(other, DisconnectReason.DUPLICATE_IDENTITY);
    this.wire(p);
    ws.on('message', (data, isBinary) => {
      // Whatever arrives after leaving (an answer racing the close) has nothing left to act on.
      if (!isBinary || !this.participants.has(p.sid)) return;
      let request: SignalRequest;
      try {
        request = SignalRequest.fromBinary(new Uint8Array(data as Buffer));
      } catch {
        return;
      }
      this.handle(p, request).catch((e) => console.error('[local-cloud] call signalling failed:', e));
    });
    ws.on('close', () => this.leave(p, DisconnectReason.CLIENT_INITIATED));
    ws.on('error', () => this.leave(p, DisconnectReason.CLIENT_INITIATED));
    const others = [...this.participants.values()].filter((o) => o !== p);
    p.send({
      case: 'join',
      value: new JoinResponse({
        room: this.roomInfo(),
        participant: p.info(),
        otherParticipants: others.map((o) => o.info()),
        serverVersion: PROTOCOL_VERSION,
        serverInfo: new ServerInfo({ edition: ServerInfo_Edition.Standard, version: PROTOCOL_VERSION, protocol: 16 }),
        subscriberPrimary: false,
        pingInterval: PING_INTERVAL_SEC,
        pingTimeout: PING_TIMEOUT_SEC,
      }),
    });
    this.announce(p);
    // Everything already published reaches the newcomer.
    for (const other of others) for (const track of other.tracks.values()) if (track.source) this.relay(other, track, p);
  }

  private roomInfo(): Room {
    return new Room({ sid: this.sid, name: this.name, creationTime: this.createdAt, numParticipants: this.participants.size });
  }

  /** Tells everyone else about a participant's new state. */
  private announce(p: Participant): void {
    p.version++;
    const update = new ParticipantUpdate({ participants: [p.info()] });
    for (const other of this.participants.values()) if (other !== p) other.send({ case: 'update', value: update });
  }

  private wire(p: Participant): void {
    const trickle = (target: SignalTarget) => (candidate: { toJSON(): unknown } | undefined) => {
      if (!candidate) return;
      p.send({ case: 'trickle', value: new TrickleRequest({ candidateInit: JSON.stringify(candidate.toJSON()), target }) });
    };
    p.publisher.onIceCandidate.subscribe(trickle(SignalTarget.PUBLISHER));
    p.subscriber.onIceCandidate.subscribe(trickle(SignalTarget.SUBSCRIBER));
    const watched = new Set<RTCRtpTransceiver>();
    const watch = (transceiver: RTCRtpTransceiver) => {
      if (watched.has(transceiver)) return;
      watched.add(transceiver);
      transceiver.onTrack.subscribe((track) => this.received(p, transceiver, track));
    };
    p.publisher.onRemoteTransceiverAdded.subscribe(watch);
    p.publisher.onTransceiverAdded.subscribe(watch);
    // Keyframes asked for by a receiver go to the publisher of that track.
    p.subscriber.onTransceiverAdded.subscribe((transceiver) => {
      transceiver.sender.onRtcp.subscribe((rtcp) => {
        if (rtcp.type !== 206) return;
        for (const other of this.participants.values()) {
          for (const track of other.tracks.values()) {
            const relay = track.relays.get(p.sid);
            if (relay?.transceiver !== transceiver) continue;
            const rid = relay.forwarder?.current ?? relay.forwarder?.target;
            if (rid != null) this.keyframe(track, rid);
          }
        }
      });
    });
  }

  private async handle(p: Participant, request: SignalRequest): Promise<void> {
    const message = request.message;
    switch (message.case) {
      case 'addTrack': {
        const req = message.value;
        const info = new TrackInfo({
          sid: sid('TR'),
          type: req.type,
          name: req.name,
          source: req.source,
          muted: req.muted,
          width: req.width,
          height: req.height,
          simulcast: req.layers.length > 1,
          layers: req.layers,
          mimeType: req.type === TrackType.AUDIO ? 'audio/opus' : 'video/VP8',
          stream: req.stream,
        });
        const published: Published = { info, cid: req.cid, source: null, layers: new Map(), transceiver: null, relays: new Map(), recorder: null };
        p.pending.set(req.cid, published);
        p.send({ case: 'trackPublished', value: new TrackPublishedResponse({ cid: req.cid, track: info }) });
        return;
      }
      case 'offer': {
        const offer = message.value;
        const byMid = { ...trackIdsByMid(offer.sdp), ...offer.midToTrackId };
        await p.publisher.setRemoteDescription({ type: 'offer', sdp: offer.sdp });
        for (const transceiver of p.publisher.getTransceivers()) {
          const cid = transceiver.mid ? byMid[transceiver.mid] : undefined;
          const published = cid ? p.pending.get(cid) : undefined;
          if (!published) continue;
          p.pending.delete(cid!);
          published.transceiver = transceiver;
          published.info.mid = transceiver.mid!;
          p.tracks.set(published.info.sid, published);
          this.announce(p);
          // Tracks werift reported while the offer was being read.
          for (const track of p.unmatched.get(transceiver) ?? []) this.received(p, transceiver, track);
          p.unmatched.delete(transceiver);
        }
        const answer = await p.publisher.createAnswer();
        await p.publisher.setLocalDescription(answer);
        const sdp = p.publisher.localDescription?.sdp ?? answer.sdp;
        p.send({ case: 'answer', value: new SessionDescription({ type: 'answer', sdp, id: offer.id }) });
        return;
      }
      case 'answer':
        await p.answered(message.value.sdp);
        return;
      case 'trickle': {
        const init = JSON.parse(message.value.candidateInit) as { candidate?: string; sdpMid?: string; sdpMLineIndex?: number };
        if (!init.candidate) return;
        const pc = message.value.target === SignalTarget.SUBSCRIBER ? p.subscriber : p.publisher;
        await pc.addIceCandidate(init as never).catch(() => {});
        return;
      }
      case 'mute': {
        const track = p.tracks.get(message.value.sid);
        if (!track) return;
        track.info.muted = message.value.muted;
        this.announce(p);
        if (!track.info.muted) for (const rid of track.layers.keys()) this.keyframe(track, rid);
        return;
      }
      case 'trackSetting': {
        const { trackSids, disabled, quality, width, height } = message.value;
        for (const trackSid of trackSids) {
          p.trackSettings.set(trackSid, { disabled, quality, width, height });
          for (const other of this.participants.values()) {
            const track = other.tracks.get(trackSid);
            if (track) this.retarget(track);
          }
        }
        return;
      }
      case 'leave':
        this.leave(p, DisconnectReason.CLIENT_INITIATED);
        return;
      case 'ping':
        p.send({ case: 'pong', value: message.value });
        return;
      case 'pingReq':
        p.send({ case: 'pongResp', value: new Pong({ lastPingTimestamp: message.value.timestamp, timestamp: BigInt(Date.now()) }) });
        return;
      default:
        // Subscription choices and the publisher's layer announcements: every track is relayed to everyone.
        return;
    }
  }

  /** A published track's incoming media: one layer of it (simulcast sends up to three). */
  private received(p: Participant, transceiver: RTCRtpTransceiver, track: MediaStreamTrack): void {
    const published = [...p.tracks.values()].find((t) => t.transceiver === transceiver);
    if (!published) {
      p.unmatched.set(transceiver, [...(p.unmatched.get(transceiver) ?? []), track]);
      return;
    }
    const rid = track.rid ?? SINGLE_LAYER;
    if (published.layers.has(rid)) return;
    const layer: Layer = { track, ssrc: null };
    published.layers.set(rid, layer);
    const first = !published.source;
    published.source ??= track;
    const video = published.info.type === TrackType.VIDEO;
    track.onReceiveRtp.subscribe((rtp: RtpPacket) => {
      if (published.layers.get(rid) !== layer) return;
      const arrived = layer.ssrc === null;
      layer.ssrc = rtp.header.ssrc;
      // A layer counts once its packets arrive (a simulcast track also reports a layer that never sends).
      if (arrived && video) this.retarget(published);
      if (!video) {
        if (published.source !== track) return;
        const bytes = rtp.serialize();
        for (const relay of published.relays.values()) relay.track.writeRtp(bytes);
        return;
      }
      if (published.info.muted) return;
      const bytes = rtp.serialize();
      const now = Date.now();
      for (const relay of published.relays.values()) {
        const forwarder = relay.forwarder!;
        // A receiver waiting for this layer needs a keyframe to start on it.
        if (forwarder.shouldAskKeyframe(rid, now)) this.keyframe(published, rid);
        const out = forwarder.forward(rid, bytes, now);
        if (out) relay.track.writeRtp(out);
      }
    });
    if (first) for (const other of this.participants.values()) if (other !== p) this.relay(p, published, other);
    if (!video) this.record(p, published);
  }

  /** Chooses again, for each receiver of a video track, the layer its settings ask for among those arrived. */
  private retarget(published: Published): void {
    if (published.info.type !== TrackType.VIDEO) return;
    const available = [...published.layers].filter(([, layer]) => layer.ssrc !== null).map(([rid]) => rid);
    for (const [receiverSid, relay] of published.relays) {
      const setting = this.participants.get(receiverSid)?.trackSettings.get(published.info.sid) ?? null;
      if (relay.forwarder) relay.forwarder.target = chooseLayer(available, published.info.layers, setting);
    }
  }

  /** Adds a publisher's track to a receiver's connection, under the stream id the client reads. */
  private relay(from: Participant, published: Published, to: Participant): void {
    if (published.relays.has(to.sid) || !this.participants.has(to.sid)) return;
    const kind = published.info.type === TrackType.AUDIO ? 'audio' : 'video';
    const track = new MediaStreamTrack({ kind, id: published.info.sid });
    const transceiver = to.subscriber.addTransceiver(track, {
      direction: 'sendonly',
      streams: [new MediaStream({ id: `${from.sid}|${published.info.sid}`, tracks: [track] })],
    });
    const forwarder = kind === 'video' ? new LayerForwarder() : null;
    published.relays.set(to.sid, { track, transceiver, forwarder });
    this.retarget(published);
    void to.negotiate().catch((e) => console.error('[local-cloud] call offer failed:', e));
  }

  /** Asks the publisher of a video track for a keyframe of one layer. */
  private keyframe(published: Published, rid: string): void {
    const ssrc = published.layers.get(rid)?.ssrc;
    if (published.info.type !== TrackType.VIDEO || !ssrc || !published.transceiver) return;
    void published.transceiver.receiver.sendRtcpPLI(ssrc).catch(() => {});
  }

  /** Starts recording a participant's audio while AI minutes are on. */
  private record(p: Participant, published: Published): void {
    if (!this.settings.recordAudio || published.recorder || !published.source || published.info.type !== TrackType.AUDIO) return;
    if (published.info.source !== TrackSource.MICROPHONE && published.info.source !== TrackSource.UNKNOWN) return;
    this.recordingDir ??= mkdtempSync(join(tmpdir(), 'vexlor-call-'));
    const path = join(this.recordingDir, `${this.recorded.length + 1}.webm`);
    const recorder = new MediaRecorder({ path, tracks: [published.source], disableNtp: true });
    recorder.onError.subscribe((e) => console.error('[local-cloud] call recording failed:', e));
    published.recorder = recorder;
    this.recorded.push({ path, name: p.admission.name, recorder });
  }

  private leave(p: Participant, reason: DisconnectReason): void {
    if (!this.participants.delete(p.sid)) return;
    p.state = ParticipantInfo_State.DISCONNECTED;
    this.announce(p);
    for (const track of p.tracks.values()) {
      track.source = null;
      track.layers.clear();
      for (const [receiverSid, relay] of track.relays) {
        const receiver = this.participants.get(receiverSid);
        relay.track.stop();
        if (receiver) {
          receiver.subscriber.removeTrack(relay.transceiver.sender);
          void receiver.negotiate().catch(() => {});
        }
      }
      track.relays.clear();
    }
    // Relays into the leaving participant's connection end with it.
    for (const other of this.participants.values()) for (const track of other.tracks.values()) track.relays.delete(p.sid);
    if (reason !== DisconnectReason.CLIENT_INITIATED) {
      p.send({ case: 'leave', value: new LeaveRequest({ canReconnect: false, reason, action: LeaveRequest_Action.DISCONNECT }) });
    }
    p.close();
    if (!this.participants.size && !this.closed) this.onEmpty?.();
  }

  /** The identities of the participants in the room now. */
  identities(): string[] {
    return [...new Set([...this.participants.values()].map((p) => p.admission.identity))];
  }

  /** Disconnects an identity's participants (their access to the call ended). */
  remove(identity: string): void {
    for (const p of [...this.participants.values()]) {
      if (p.admission.identity === identity) this.leave(p, DisconnectReason.PARTICIPANT_REMOVED);
    }
  }

  /** Disconnects everyone (the call ended) and answers the audio recorded, if any. */
  async close(): Promise<RoomRecording | null> {
    if (this.closed) return null;
    this.closed = true;
    for (const p of [...this.participants.values()]) this.leave(p, DisconnectReason.ROOM_DELETED);
    await Promise.all(this.recorded.map((r) => r.recorder.stop().catch(() => {})));
    if (!this.recordingDir) return null;
    return { dir: this.recordingDir, files: this.recorded.map(({ path, name }) => ({ path, name })) };
  }

  /** Drops a recording nobody asked for. */
}
