import {
  AddTrackRequest, SessionDescription, SignalRequest, SignalResponse, SignalTarget, TrackSource, TrackType, TrickleRequest,
  UpdateTrackSettings, VideoLayer, VideoQuality,
} from '@livekit/protocol';
import type { SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  GenericNack, MediaStreamTrack, RTCPeerConnection, RTCRtpCodecParameters, RtcpTransportLayerFeedback, RtpHeader, RTP_EXTENSION_URI,
  serializeSdesMid, serializeSdesRTPStreamID, useNACK, usePLI, useSdesMid, useSdesRTPStreamId, type RTCRtpTransceiver,
} from 'werift';
import WebSocket from 'ws';
import { listen, type RunningServer } from '../src/server.js';
import { DEMO, startCloud, type TestCloud } from './support.js';
import { chooseLayer, isVp8KeyframeStart } from '../src/standins/livekit/forwarder.js';

// The call stand-in's media path over real sockets: clients made of werift peer connections speak
// the signalling protocol, publish hand-made VP8 packets (simulcast layers included) and read what
// the stand-in forwards. Covers the answer to a receiver's lost-packet report and the layer a
// receiver's quality and size settings choose.

const GENERAL = '00000000-0000-4000-8000-0000000000d0';
const RANDOM = '00000000-0000-4000-8000-0000000000d1';
const WAIT_MS = 20_000;
const TEST_MS = 90_000;

let t: TestCloud;
let server: RunningServer;
let demo: SupabaseClient;
let mate: SupabaseClient;

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

async function until<T>(what: string, probe: () => T | undefined | false | null | Promise<T | undefined | false | null>): Promise<T> {
  const deadline = Date.now() + WAIT_MS;
  for (;;) {
    const value = await probe();
    if (value !== undefined && value !== false && value !== null) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await pause(20);
  }
}

const codecs = () => ({
  video: [new RTCRtpCodecParameters({ mimeType: 'video/VP8', clockRate: 90000, rtcpFeedback: [useNACK(), usePLI()] })],
  audio: [new RTCRtpCodecParameters({ mimeType: 'audio/opus', clockRate: 48000, channels: 2 })],
});

/** A VP8 payload: descriptor with a 15-bit picture id, then the first byte of a key or delta frame. */
function vp8(pictureId: number, keyframe: boolean, body: number): Buffer {
  return Buffer.from([0x90, 0x80, 0x80 | ((pictureId >> 8) & 0x7f), pictureId & 0xff, keyframe ? 0x10 : 0x11, body & 0xff, 0, 0]);
}

interface Received {
  ssrc: number;
  seq: number;
  ts: number;
  body: number;
  keyframe: boolean;
}

/** One person in a call: a signalling socket, a publishing and a receiving werift connection. */
class Client {
  readonly publisher = new RTCPeerConnection({ codecs: codecs(), headerExtensions: { video: [useSdesMid(), useSdesRTPStreamId()] } });
  readonly subscriber = new RTCPeerConnection({ codecs: codecs(), headerExtensions: { video: [useSdesMid(), useSdesRTPStreamId()] } });
  readonly messages: SignalResponse['message'][] = [];
  /** Video packets received, by stream id ("{participantSid}|{trackSid}"). */
  readonly video = new Map<string, Received[]>();
  readonly receivers = new Map<string, RTCRtpTransceiver>();
  answeredOffers = 0;

  private constructor(readonly ws: WebSocket) {
    ws.on('message', (data) => {
      const message = SignalResponse.fromBinary(new Uint8Array(data as Buffer)).message;
      this.messages.push(message);
      void this.onMessage(message);
    });
    this.publisher.onIceCandidate.subscribe((c) => c && this.trickle(c.toJSON(), SignalTarget.PUBLISHER));
    this.subscriber.onIceCandidate.subscribe((c) => c && this.trickle(c.toJSON(), SignalTarget.SUBSCRIBER));
    this.subscriber.onTrack.subscribe((track) => {
      const transceiver = this.subscriber.getTransceivers().find((tr) => tr.receiver.track === track);
      if (!transceiver || track.kind !== 'video') return;
      const id = transceiver.receiver.remoteStreamId ?? '';
      this.receivers.set(id, transceiver);
      const packets: Received[] = [];
      this.video.set(id, packets);
      track.onReceiveRtp.subscribe((rtp) => {
        const { ssrc, sequenceNumber: seq, timestamp: ts } = rtp.header;
        packets.push({ ssrc, seq, ts, body: rtp.payload[5]!, keyframe: (rtp.payload[4]! & 1) === 0 });
      });
    });
  }

  static async join(token: string): Promise<Client> {
    const ws = new WebSocket(`${server.url.replace('http', 'ws')}/livekit/rtc?access_token=${encodeURIComponent(token)}&protocol=16`);
    // Made in the open handler itself: the join answer may arrive with the upgrade's own bytes.
    const client = await new Promise<Client>((resolve, reject) => {
      ws.once('open', () => resolve(new Client(ws)));
      ws.once('error', reject);
    });
    await until('the join answer', () => client.messages.find((m) => m.case === 'join'));
    return client;
  }

  get sid(): string {
    const join = this.messages.find((m) => m.case === 'join');
    return join?.case === 'join' ? join.value.participant!.sid : '';
  }

  send(message: SignalRequest['message']): void {
    this.ws.send(new SignalRequest({ message }).toBinary());
  }

  private trickle(candidate: unknown, target: SignalTarget): void {
    this.send({ case: 'trickle', value: new TrickleRequest({ candidateInit: JSON.stringify(candidate), target }) });
  }

  private async onMessage(message: SignalResponse['message']): Promise<void> {
    if (message.case === 'trickle') {
      const pc = message.value.target === SignalTarget.SUBSCRIBER ? this.subscriber : this.publisher;
      await pc.addIceCandidate(JSON.parse(message.value.candidateInit)).catch(() => {});
    } else if (message.case === 'answer') {
      await this.publisher.setRemoteDescription({ type: 'answer', sdp: message.value.sdp });
    } else if (message.case === 'offer') {
      await this.subscriber.setRemoteDescription({ type: 'offer', sdp: message.value.sdp });
      const answer = await this.subscriber.createAnswer();
      await this.subscriber.setLocalDescription(answer);
      this.send({ case: 'answer', value: new SessionDescription({ type: 'answer', sdp: this.subscriber.localDescription!.sdp, id: message.value.id }) });
      this.answeredOffers++;
    }
  }

  /**
   * Publishes a camera: with `rids`, as simulcast layers (lowest first) the test sends itself.
   * Answers a function sending one packet of a layer.
   */
  async publishCamera(rids: string[] = []): Promise<{ trackSid: string; send(rid: string, seq: number, keyframe: boolean, body: number): Promise<void> }> {
    const track = new MediaStreamTrack({ kind: 'video' });
    const transceiver = this.publisher.addTransceiver(track, {
      direction: 'sendonly',
      ...(rids.length ? { simulcast: rids.map((rid) => ({ rid, direction: 'send' as const })) } : {}),
    });
    const qualities = [VideoQuality.LOW, VideoQuality.MEDIUM, VideoQuality.HIGH];
    const layers = rids.map((_, i) => new VideoLayer({ quality: qualities[i], width: 320 * 2 ** i, height: 180 * 2 ** i }));
    this.send({ case: 'addTrack', value: new AddTrackRequest({ cid: 'camera', name: 'camera', type: TrackType.VIDEO, source: TrackSource.CAMERA, width: 1280, height: 720, layers }) });
    const published = await until('the track published', () => this.messages.find((m) => m.case === 'trackPublished'));
    const trackSid = published.case === 'trackPublished' ? published.value.track!.sid : '';
    await this.publisher.setLocalDescription(await this.publisher.createOffer());
    this.send({ case: 'offer', value: new SessionDescription({ type: 'offer', sdp: this.publisher.localDescription!.sdp, id: 1, midToTrackId: { [transceiver.mid!]: 'camera' } }) });
    await until('the publisher connected', () => this.publisher.connectionState === 'connected');
    const sender = transceiver.sender;
    const extensionId = (uri: string) => transceiver.headerExtensions.find((e) => e.uri === uri)!.id;
    const payloadType = transceiver.codecs[0]!.payloadType;
    return {
      trackSid,
      async send(rid, seq, keyframe, body) {
        if (!rid) {
          track.writeRtp(Buffer.concat([new RtpHeader({ sequenceNumber: seq, timestamp: seq * 3000, payloadType, marker: true }).serialize(12), vp8(seq & 0x7fff, keyframe, body)]));
          return;
        }
        // Each layer its own SSRC, named by the stream-id extension, as a browser sends simulcast.
        const mid = extensionId(RTP_EXTENSION_URI.sdesMid);
        const ridId = extensionId(RTP_EXTENSION_URI.sdesRTPStreamID);
        const header = new RtpHeader({
          ssrc: 0x1000 + rids.indexOf(rid),
          sequenceNumber: seq,
          timestamp: seq * 3000,
          payloadType,
          marker: true,
          extension: true,
          extensions: [
            { id: mid, payload: serializeSdesMid(transceiver.mid!) },
            { id: ridId, payload: serializeSdesRTPStreamID(rid) },
          ],
        });
        await sender.dtlsTransport.sendRtp(vp8(seq & 0x7fff, keyframe, body), header);
      },
    };
  }

  /** Reports packets of a received stream as lost (a generic NACK), as a browser does. */
  async reportLost(streamId: string, ssrc: number, lost: number[]): Promise<void> {
    // The receiving end of the stand-in's stream, named by the SSRC its packets carry.
    const transceiver = this.receivers.get(streamId)!;
    await transceiver.receiver.dtlsTransport.sendRtcp([
      new RtcpTransportLayerFeedback({ feedback: new GenericNack({ senderSsrc: transceiver.receiver.rtcpSsrc ?? 1, mediaSourceSsrc: ssrc, lost }) }),
    ]);
  }

  async close(): Promise<void> {
    this.ws.close();
    await this.publisher.close();
    await this.subscriber.close();
  }
}

async function session(client: SupabaseClient, body: Record<string, unknown>) {
  const { data, error } = await client.functions.invoke('call', { body });
  if (error) throw error;
  return data.result;
}

/** The demo user publishing, the teammate receiving, in a call of its own on `channelId`. */
async function twoInCall(channelId: string) {
  const host = await session(demo, { action: 'start', channelId });
  const guest = await session(mate, { action: 'join', channelId, expectedCallId: host.call.id });
  const sender = await Client.join(host.token);
  const receiver = await Client.join(guest.token);
  return { callId: host.call.id as string, sender, receiver };
}

beforeAll(async () => {
  // Candidates on loopback as well, so the clients reach the stand-in on any machine.
  t = await startCloud({ callMedia: { iceAdditionalHostAddresses: ['127.0.0.1'] } });
  server = await listen(t.cloud, 0);
  demo = await t.signedIn(DEMO.emailA);
  mate = await t.signedIn(DEMO.emailB);
});

afterAll(async () => {
  await server?.close();
  await t?.close();
});

describe('call media through the stand-in', () => {
  it('starts a receiver at a keyframe and sends a packet it reports lost again, unchanged', async () => {
    const { callId, sender, receiver } = await twoInCall(GENERAL);
    try {
      const camera = await sender.publishCamera();
      const streamId = `${sender.sid}|${camera.trackSid}`;
      // Delta frames until the receiver's connection is up; then a keyframe and more delta frames.
      let seq = 100;
      await until('the receiver connected', async () => {
        await camera.send('', seq++, false, 0);
        return receiver.subscriber.connectionState === 'connected' && receiver.video.has(streamId) && receiver.answeredOffers > 0;
      });
      await pause(200);
      const key = seq;
      await camera.send('', seq++, true, 1);
      for (let body = 2; body < 30; body++) await camera.send('', seq++, false, body);
      const packets = await until('30 packets forwarded', () => {
        const got = receiver.video.get(streamId)!;
        return got.length >= 29 && got;
      });
      // Nothing before the keyframe reached the receiver.
      expect(packets[0]).toMatchObject({ keyframe: true, body: 1 });
      expect(packets.map((p) => p.body).slice(0, 29)).toEqual(Array.from({ length: 29 }, (_, i) => i + 1));
      expect(packets.every((p, i) => i === 0 || p.seq === ((packets[i - 1]!.seq + 1) & 0xffff))).toBe(true);
      expect(key).toBeGreaterThan(100);

      const lostOne = packets[10]!;
      const lostTwo = packets[20]!;
      const before = packets.length;
      await receiver.reportLost(streamId, lostOne.ssrc, [lostOne.seq, lostTwo.seq]);
      const again = await until('the lost packets sent again', () => {
        const got = receiver.video.get(streamId)!.slice(before);
        return got.length >= 2 && got;
      });
      expect(again).toEqual([lostOne, lostTwo]);
    } finally {
      await sender.close();
      await receiver.close();
      await session(demo, { action: 'end', callId });
    }
  }, TEST_MS);

  it('forwards the simulcast layer the receiver asks for, switching at a keyframe without a gap in its numbering', async () => {
    const { callId, sender, receiver } = await twoInCall(RANDOM);
    try {
      const rids = ['q', 'h', 'f'];
      const camera = await sender.publishCamera(rids);
      const streamId = `${sender.sid}|${camera.trackSid}`;
      // A frame on every layer, each layer numbering its packets (and timestamps) from a base of its
      // own; the body names the layer (10, 20, 30) and the frame.
      const bases = [1000, 40000, 20000];
      let frame = 1;
      const round = async (keyframes: string[] = []) => {
        for (const [i, rid] of rids.entries()) await camera.send(rid, bases[i]! + frame, keyframes.includes(rid), (i + 1) * 10 + (frame % 10));
        frame++;
      };
      await until('the receiver connected', async () => {
        await round();
        return receiver.subscriber.connectionState === 'connected' && receiver.video.has(streamId) && receiver.answeredOffers > 0;
      });
      await pause(200);
      const layerOf = (p: Received) => rids[Math.floor(p.body / 10) - 1];

      // No setting yet: the lowest layer, from its next keyframe.
      await round(rids);
      for (let i = 0; i < 5; i++) await round();
      const first = await until('the lowest layer', () => {
        const got = receiver.video.get(streamId)!;
        return got.length >= 6 && got;
      });
      expect(first.map(layerOf)).toEqual(['q', 'q', 'q', 'q', 'q', 'q']);
      expect(first[0]!.keyframe).toBe(true);

      // Asking for high quality: the top layer, once it sends a keyframe; the low layer until then
      // (the keyframe's round sends the low layer first).
      receiver.send({ case: 'trackSetting', value: new UpdateTrackSettings({ trackSids: [camera.trackSid], quality: VideoQuality.HIGH }) });
      await pause(300);
      for (let i = 0; i < 3; i++) await round();
      await round(['f']);
      for (let i = 0; i < 3; i++) await round();
      const afterHigh = await until('the top layer', () => {
        const got = receiver.video.get(streamId)!;
        return got.length >= 14 && got;
      });
      expect(afterHigh.slice(6).map(layerOf)).toEqual(['q', 'q', 'q', 'q', 'f', 'f', 'f', 'f']);
      expect(afterHigh[10]!.keyframe).toBe(true);

      // A size that the middle layer (640 x 360) covers.
      receiver.send({ case: 'trackSetting', value: new UpdateTrackSettings({ trackSids: [camera.trackSid], width: 600, height: 300 }) });
      await pause(300);
      await round(['h']);
      await round();
      const all = await until('the middle layer', () => {
        const got = receiver.video.get(streamId)!;
        return got.length >= 16 && got;
      });
      expect(all.slice(14).map(layerOf)).toEqual(['h', 'h']);
      expect(all[14]!.keyframe).toBe(true);
      // One numbering throughout: consecutive sequence numbers, timestamps never going back.
      expect(all.every((p, i) => i === 0 || p.seq === ((all[i - 1]!.seq + 1) & 0xffff))).toBe(true);
      expect(all.every((p, i) => i === 0 || p.ts > all[i - 1]!.ts)).toBe(true);

      // Switched off: nothing more.
      receiver.send({ case: 'trackSetting', value: new UpdateTrackSettings({ trackSids: [camera.trackSid], disabled: true }) });
      await pause(300);
      await round(rids);
      await pause(300);
      expect(receiver.video.get(streamId)!.length).toBe(16);
    } finally {
      await sender.close();
      await receiver.close();
      await session(demo, { action: 'end', callId });
    }
  }, TEST_MS);
});

describe('layer choice and keyframes', () => {
  const layers = [
    new VideoLayer({ quality: VideoQuality.LOW, width: 320, height: 180 }),
    new VideoLayer({ quality: VideoQuality.MEDIUM, width: 640, height: 360 }),
    new VideoLayer({ quality: VideoQuality.HIGH, width: 1280, height: 720 }),
  ];
  const setting = (over: Partial<{ disabled: boolean; quality: VideoQuality; width: number; height: number }>) => ({ disabled: false, quality: VideoQuality.HIGH, width: 0, height: 0, ...over });
  it.each([
    ['no setting: the lowest', ['f', 'q', 'h'], null, 'q'],
    ['the quality asked for', ['q', 'h', 'f'], setting({ quality: VideoQuality.MEDIUM }), 'h'],
    ['high before its packets arrived: the best below', ['q', 'h'], setting({ quality: VideoQuality.HIGH }), 'h'],
    ['medium with only the top layer: the lowest there is', ['f'], setting({ quality: VideoQuality.MEDIUM }), 'f'],
    ['a size: the smallest layer covering it', ['q', 'h', 'f'], setting({ width: 641, height: 300 }), 'f'],
    ['a size larger than every layer: the largest', ['q', 'h', 'f'], setting({ width: 4000, height: 3000 }), 'f'],
    ['a small size', ['q', 'h', 'f'], setting({ width: 100, height: 100 }), 'q'],
    ['without simulcast: its one layer', [''], setting({ quality: VideoQuality.LOW }), ''],
    ['switched off', ['q', 'h', 'f'], setting({ disabled: true }), null],
    ['quality off', ['q'], setting({ quality: VideoQuality.OFF }), null],
    ['nothing arrived', [], null, null],
  ] as const)('%s', (_name, available, chosen, expected) => {
    expect(chooseLayer(available, layers, chosen)).toBe(expected);
  });

  it.each([
    ['no extension, keyframe', [0x10, 0x00], true],
    ['no extension, delta frame', [0x10, 0x01], false],
    ['7-bit picture id, keyframe', [0x90, 0x80, 0x05, 0x10], true],
    ['15-bit picture id, TL0PICIDX and TID, keyframe', [0x90, 0xe0, 0x81, 0x02, 0x07, 0x40, 0x9c], true],
    ['15-bit picture id, TL0PICIDX and TID, delta frame', [0x90, 0xe0, 0x81, 0x02, 0x07, 0x40, 0x9d], false],
    ['not the start of the frame', [0x80, 0x80, 0x05, 0x10], false],
    ['a later partition', [0x11, 0x10], false],
    ['cut short', [0x90, 0x80], false],
  ] as const)('VP8 %s', (_name, bytes, expected) => {
    expect(isVp8KeyframeStart(Uint8Array.from(bytes))).toBe(expected);
  });
});
