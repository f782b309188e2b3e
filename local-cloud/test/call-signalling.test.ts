import {
  AddTrackRequest, DisconnectReason, LeaveRequest, ParticipantInfo_State, Ping, SignalRequest, SignalResponse, TrackSource, TrackType,
} from '@livekit/protocol';
import type { SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import WebSocket from 'ws';
import { listen, type RunningServer } from '../src/server.js';
import { DEMO, startCloud, type TestCloud } from './support.js';

// The call stand-in's signalling over a real socket, spoken with the protocol's own messages: who
// may connect, the join answer, participant updates, track announcements, pings, leaving and the
// end of the call. Media is left to the browser test.

const GENERAL = '00000000-0000-4000-8000-0000000000d0';

let t: TestCloud;
let server: RunningServer;
let demo: SupabaseClient;
let mate: SupabaseClient;

type Response = SignalResponse['message'];

/** A signalling connection that keeps every message it receives. */
class Signal {
  readonly received: Response[] = [];
  private waiters: (() => void)[] = [];
  closed = false;

  constructor(readonly ws: WebSocket) {
    ws.on('message', (data) => {
      this.received.push(SignalResponse.fromBinary(new Uint8Array(data as Buffer)).message);
      for (const w of this.waiters.splice(0)) w();
    });
    ws.on('close', () => {
      this.closed = true;
      for (const w of this.waiters.splice(0)) w();
    });
  }

  static open(token: string, path = '/livekit/rtc'): Promise<Signal> {
    const ws = new WebSocket(`${server.url.replace('http', 'ws')}${path}?access_token=${encodeURIComponent(token)}&protocol=16`);
    return new Promise((resolve, reject) => {
      ws.once('open', () => resolve(new Signal(ws)));
      ws.once('unexpected-response', (_req, res) => reject(new Error(`HTTP ${res.statusCode}`)));
      ws.once('error', reject);
    });
  }

  send(message: SignalRequest['message']): void {
    this.ws.send(new SignalRequest({ message }).toBinary());
  }

  /** The first received message (from `from` on) that `pick` accepts; waits for it. */
  async next<T>(pick: (m: Response) => T | undefined, from = 0): Promise<T> {
    for (;;) {
      for (const m of this.received.slice(from)) {
        const found = pick(m);
        if (found !== undefined) return found;
      }
      if (this.closed) throw new Error('the socket closed');
      await new Promise<void>((resolve) => this.waiters.push(resolve));
    }
  }

  async untilClosed(): Promise<void> {
    while (!this.closed) await new Promise<void>((resolve) => this.waiters.push(resolve));
  }
}

async function session(client: SupabaseClient, body: Record<string, unknown>) {
  const { data, error } = await client.functions.invoke('call', { body });
  if (error) throw error;
  return data.result;
}

beforeAll(async () => {
  t = await startCloud();
  server = await listen(t.cloud, 0);
  demo = await t.signedIn(DEMO.emailA);
  mate = await t.signedIn(DEMO.emailB);
});

afterAll(async () => {
  await server?.close();
  await t?.close();
});

describe('call signalling', () => {
  it('admits only room tokens of this service on the two-connection path', async () => {
    const host = await session(demo, { action: 'start', channelId: GENERAL });
    const sessionToken = (await demo.auth.getSession()).data.session!.access_token;
    const refused: [string, string][] = [
      [sessionToken, '/livekit/rtc'],
      [`${host.token}x`, '/livekit/rtc'],
      [host.token, '/livekit/rtc/v1'],
    ];
    for (const [token, path] of refused) await expect(Signal.open(token, path)).rejects.toThrow(/HTTP (401|404)/);
    const ok = await Signal.open(host.token);
    ok.ws.close();
    await session(demo, { action: 'end', callId: host.call.id });
  });

  it('joins, announces participants and tracks, answers pings, and tells of leaving and the end', async () => {
    const host = await session(demo, { action: 'start', channelId: GENERAL });
    const guest = await session(mate, { action: 'join', channelId: GENERAL, expectedCallId: host.call.id });
    const a = await Signal.open(host.token);
    const joinA = await a.next((m) => (m.case === 'join' ? m.value : undefined));
    expect(joinA.room?.name).toBe(host.call.id);
    expect([joinA.participant?.identity, joinA.participant?.name]).toEqual([DEMO.userA, 'Demo User']);
    expect(joinA.otherParticipants).toEqual([]);
    // The publisher connection is the primary one: the client offers first.
    expect(joinA.subscriberPrimary).toBe(false);

    const b = await Signal.open(guest.token);
    const joinB = await b.next((m) => (m.case === 'join' ? m.value : undefined));
    expect(joinB.otherParticipants.map((p) => [p.sid, p.identity])).toEqual([[joinA.participant!.sid, DEMO.userA]]);
    const arrived = await a.next((m) => (m.case === 'update' ? m.value.participants.find((p) => p.identity === DEMO.userB) : undefined));
    expect([arrived.sid, arrived.name, arrived.state]).toEqual([joinB.participant!.sid, 'Team Mate', ParticipantInfo_State.JOINED]);

    b.send({ case: 'addTrack', value: new AddTrackRequest({ cid: 'mic-1', name: 'microphone', type: TrackType.AUDIO, source: TrackSource.MICROPHONE }) });
    const published = await b.next((m) => (m.case === 'trackPublished' ? m.value : undefined));
    expect(published.cid).toBe('mic-1');
    expect(published.track).toMatchObject({ type: TrackType.AUDIO, source: TrackSource.MICROPHONE, mimeType: 'audio/opus' });
    expect(published.track!.sid).toMatch(/^TR_/);

    b.send({ case: 'ping', value: 1234n });
    expect(await b.next((m) => (m.case === 'pong' ? m.value : undefined))).toBe(1234n);
    b.send({ case: 'pingReq', value: new Ping({ timestamp: 5678n }) });
    expect((await b.next((m) => (m.case === 'pongResp' ? m.value : undefined))).lastPingTimestamp).toBe(5678n);

    const mark = a.received.length;
    b.send({ case: 'leave', value: new LeaveRequest({ reason: DisconnectReason.CLIENT_INITIATED }) });
    const gone = await a.next((m) => (m.case === 'update' ? m.value.participants.find((p) => p.identity === DEMO.userB) : undefined), mark);
    expect(gone.state).toBe(ParticipantInfo_State.DISCONNECTED);
    await b.untilClosed();

    // Ending the call disconnects whoever is left and keeps the room shut.
    await session(demo, { action: 'end', callId: host.call.id });
    const leave = await a.next((m) => (m.case === 'leave' ? m.value : undefined));
    expect([leave.reason, leave.canReconnect]).toEqual([DisconnectReason.ROOM_DELETED, false]);
    await a.untilClosed();
    await expect(Signal.open(host.token)).rejects.toThrow(/HTTP 401/);
  });

  it('replaces an earlier connection of the same person', async () => {
    const host = await session(demo, { action: 'start', channelId: GENERAL });
    const first = await Signal.open(host.token);
    await first.next((m) => (m.case === 'join' ? m.value : undefined));
    const second = await Signal.open(host.token);
    await second.next((m) => (m.case === 'join' ? m.value : undefined));
    const leave = await first.next((m) => (m.case === 'leave' ? m.value : undefined));
    expect(leave.reason).toBe(DisconnectReason.DUPLICATE_IDENTITY);
    await first.untilClosed();
    expect(t.cloud.livekit.room(host.call.id)?.size).toBe(1);
    await session(demo, { action: 'end', callId: host.call.id });
  });
});
