import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { SupabaseClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { verifyJwt } from '../src/jwt.js';
import { NO_SPEECH } from '../src/standins/transcription.js';
import { DEMO, startCloud, until, type TestCloud } from './support.js';

// The `call` function with the real client against the in-process cloud: sessions and their room
// tokens, the host's rights, the plan's limits and credits, guest links, ending, and the address
// checks of the call stand-in.

const GENERAL = '00000000-0000-4000-8000-0000000000d0';
const RANDOM = '00000000-0000-4000-8000-0000000000d1';
const LEADS = '00000000-0000-4000-8000-0000000000d2';
const LABS_CHANNEL = '00000000-0000-4000-8000-0000000000d8';
const SEEDED_CALL = '00000000-0000-4000-8000-0000000ca111';

let t: TestCloud;
let demo: SupabaseClient;
let mate: SupabaseClient;

interface Answer {
  status: number;
  body: any;
}

async function call(client: SupabaseClient, body: Record<string, unknown>): Promise<Answer> {
  const { data, error } = await client.functions.invoke('call', { body });
  if (!error) return { status: 200, body: data };
  const response = (error as { context?: Response }).context;
  if (!response) throw error;
  return { status: response.status, body: await response.text() };
}

async function ok(client: SupabaseClient, body: Record<string, unknown>): Promise<any> {
  const answer = await call(client, body);
  expect(answer.status, JSON.stringify(answer.body)).toBe(200);
  return answer.body.result;
}

async function liveCallRows(channelId: string) {
  return (await t.db.query<{ id: string }>(`select id from public.call where channel_id = $1 and ended_at is null`, [channelId])).rows;
}

async function creditsSpent(workspaceId: string): Promise<number> {
  const found = await t.db.query<{ n: string }>(`select coalesce(sum(credits), 0)::text as n from public.credit_usage where workspace_id = $1`, [workspaceId]);
  return Number(found.rows[0].n);
}

beforeAll(async () => {
  t = await startCloud();
  // A channel in the labs project: its workspace is on the free plan and out of credits.
  await t.db.query(`insert into public.channel (id, project_id, kind, name, created_by) values ($1, $2, 'public', 'lab-talk', $3)`,
    [LABS_CHANNEL, '00000000-0000-4000-8000-0000000000c2', DEMO.userA]);
  demo = await t.signedIn(DEMO.emailA);
  mate = await t.signedIn(DEMO.emailB);
});

afterAll(async () => {
  await t?.close();
});

describe('sessions', () => {
  it('starts a call with a room token for the caller, and a second start joins it', async () => {
    const first = await ok(demo, { action: 'start', channelId: GENERAL, sttEnabled: false, recordVideo: true, guestAccess: false });
    expect(first.call).toMatchObject({ startedBy: DEMO.userA, sttEnabled: false, recordVideo: true, guestAccess: false });
    expect(first.call.endsAt).toBeUndefined();
    expect(first.limits).toEqual({ videoRecordingAllowed: true });
    expect(first.livekitUrl).toBe('ws://127.0.0.1:54321/livekit');
    const claims = verifyJwt(first.token, t.cloud.settings.livekitSecret);
    expect(claims).toMatchObject({ sub: DEMO.userA, name: 'Demo User', iss: t.cloud.settings.livekitApiKey,
      video: { room: first.call.id, roomJoin: true } });
    // Signed with the cloud's call secret, not its session secret.
    expect(verifyJwt(first.token, t.cloud.settings.jwtSecret)).toBeNull();

    // The teammate's start (settings ignored) joins the live call.
    const second = await ok(mate, { action: 'start', channelId: GENERAL, sttEnabled: true, recordVideo: false, guestAccess: true });
    expect(second.call).toMatchObject({ id: first.call.id, startedBy: DEMO.userA, sttEnabled: false, guestAccess: false });
    expect(verifyJwt(second.token, t.cloud.settings.livekitSecret)).toMatchObject({ sub: DEMO.userB, video: { room: first.call.id } });
    expect(await liveCallRows(GENERAL)).toEqual([{ id: first.call.id }]);

    // Members read the call; the status reports it.
    const { data } = await mate.from('call').select('id, started_by').eq('id', first.call.id);
    expect(data).toEqual([{ id: first.call.id, started_by: DEMO.userA }]);
    const status = await ok(mate, { action: 'status', channelId: GENERAL });
    expect(status).toEqual({ call: first.call, limits: { videoRecordingAllowed: true } });

    await ok(demo, { action: 'end', callId: first.call.id });
  });

  it('joins only the live call the caller expects', async () => {
    const live = (await ok(demo, { action: 'start', channelId: RANDOM })).call;
    const joined = await ok(mate, { action: 'join', channelId: RANDOM, expectedCallId: live.id.toUpperCase() });
    expect(joined.call.id).toBe(live.id);
    expect(verifyJwt(joined.token, t.cloud.settings.livekitSecret)).toMatchObject({ sub: DEMO.userB, video: { room: live.id } });
    for (const expectedCallId of [SEEDED_CALL, '00000000-0000-4000-8000-00000000dead']) {
      expect((await call(mate, { action: 'join', channelId: RANDOM, expectedCallId })).status).toBe(404);
    }
    await ok(demo, { action: 'end', callId: live.id });
    expect((await call(mate, { action: 'join', channelId: RANDOM, expectedCallId: live.id })).status).toBe(404);
    expect(await ok(mate, { action: 'status', channelId: RANDOM })).toEqual({ call: null, limits: { videoRecordingAllowed: true } });
  });

  it('refuses channels the caller cannot see and malformed requests', async () => {
    const cases: [Record<string, unknown>, number][] = [
      [{ action: 'start', channelId: LEADS }, 404],
      [{ action: 'status', channelId: LEADS }, 404],
      [{ action: 'join', channelId: LEADS, expectedCallId: SEEDED_CALL }, 404],
      [{ action: 'start', channelId: 'general' }, 400],
      [{ action: 'start', channelId: GENERAL, sttEnabled: 'yes' }, 400],
      [{ action: 'end', callId: SEEDED_CALL.slice(0, 10) }, 400],
    ];
    for (const [body, status] of cases) expect((await call(mate, body)).status, JSON.stringify(body)).toBe(status);
    expect(await liveCallRows(LEADS)).toEqual([]);
    // Calls are written only by the function.
    const { error } = await demo.from('call').insert({ channel_id: GENERAL, started_by: DEMO.userA });
    expect(error).not.toBeNull();
    const seeded = await mate.from('call').update({ ended_at: null }).eq('id', SEEDED_CALL).select();
    expect(seeded.data ?? []).toEqual([]);
  });
});

describe('the host', () => {
  it('alone ends the call and changes its settings', async () => {
    const live = (await ok(demo, { action: 'start', channelId: GENERAL })).call;
    for (const body of [
      { action: 'end', callId: live.id },
      { action: 'update_settings', callId: live.id, guestAccess: true },
      { action: 'guest_link_rotate', callId: live.id },
    ]) {
      const answer = await call(mate, body);
      expect(answer.status, body.action).toBe(403);
    }
    const updated = await ok(demo, { action: 'update_settings', callId: live.id, recordVideo: true });
    expect(updated).toMatchObject({ id: live.id, recordVideo: true, sttEnabled: false });
    for (const body of [{ action: 'update_settings', callId: live.id }, { action: 'update_settings', callId: live.id, recordVideo: true, guestAccess: true }]) {
      expect((await call(demo, body)).status).toBe(400);
    }
    await ok(demo, { action: 'end', callId: live.id });
    expect((await call(demo, { action: 'update_settings', callId: live.id, guestAccess: true })).status).toBe(409);
  });

  it('hands out one guest link while guest access is on, rotates it and drops it when switched off', async () => {
    const live = (await ok(demo, { action: 'start', channelId: GENERAL })).call;
    expect((await call(mate, { action: 'guest_link', callId: live.id })).status).toBe(409);
    await ok(demo, { action: 'update_settings', callId: live.id, guestAccess: true });
    const first = await ok(mate, { action: 'guest_link', callId: live.id });
    expect(first).toEqual({ callId: live.id, token: expect.stringMatching(/^[A-Za-z0-9_-]{32}$/) });
    expect((await ok(demo, { action: 'guest_link', callId: live.id })).token).toBe(first.token);
    const rotated = await ok(demo, { action: 'guest_link_rotate', callId: live.id });
    expect(rotated.token).not.toBe(first.token);
    expect((await ok(mate, { action: 'guest_link', callId: live.id })).token).toBe(rotated.token);
    await ok(demo, { action: 'update_settings', callId: live.id, guestAccess: false });
    expect((await t.db.query(`select 1 from private.call_guest_token where call_id = $1`, [live.id])).rows).toEqual([]);
    expect((await call(mate, { action: 'guest_link', callId: live.id })).status).toBe(409);
    await ok(demo, { action: 'update_settings', callId: live.id, guestAccess: true });
    expect((await ok(mate, { action: 'guest_link', callId: live.id })).token).not.toBe(rotated.token);
    await ok(demo, { action: 'end', callId: live.id });
  });

  it('ends the call for everyone: the channel hears "ended", the room is closed, and ending again is harmless', async () => {
    mate.realtime.setAuth((await mate.auth.getSession()).data.session!.access_token);
    const heard: string[] = [];
    const topic = mate.channel(`chat:${GENERAL}:call`, { config: { private: true } });
    topic.on('broadcast', { event: 'ended' }, () => heard.push('ended'));
    await new Promise<void>((resolve) => topic.subscribe((s) => s === 'SUBSCRIBED' && resolve()));
    const session = await ok(demo, { action: 'start', channelId: GENERAL });
    const url = new URL(`http://127.0.0.1:54321/livekit/rtc/validate?access_token=${encodeURIComponent(session.token)}`);
    expect((await t.cloud.fetch(url)).status).toBe(200);
    await ok(demo, { action: 'end', callId: session.call.id });
    await until(() => heard.length === 1);
    const closed = await t.cloud.fetch(url);
    expect([closed.status, await closed.text()]).toEqual([404, 'requested room does not exist']);
    expect(await ok(demo, { action: 'end', callId: session.call.id })).toEqual({});
    expect(await liveCallRows(GENERAL)).toEqual([]);
    await mate.removeChannel(topic);
  });
});

describe('plans and credits', () => {
  it('on the free plan refuses video recording, ends calls after 45 minutes and needs credits for AI minutes', async () => {
    const recording = await call(demo, { action: 'start', channelId: LABS_CHANNEL, recordVideo: true });
    expect(recording.status).toBe(403);
    expect(recording.body).toContain('recording_not_available');
    // The labs workspace has spent this month's credits.
    const minutes = await call(demo, { action: 'start', channelId: LABS_CHANNEL, sttEnabled: true });
    expect(minutes.status).toBe(402);
    expect(minutes.body).toContain('credits_exhausted');
    expect(await liveCallRows(LABS_CHANNEL)).toEqual([]);

    const before = Date.now();
    const session = await ok(demo, { action: 'start', channelId: LABS_CHANNEL });
    const endsAt = Date.parse(session.call.endsAt);
    expect(endsAt - before).toBeGreaterThanOrEqual(45 * 60_000 - 1000);
    expect(endsAt - Date.now()).toBeLessThanOrEqual(45 * 60_000);
    expect(session.limits).toEqual({ endsAt: session.call.endsAt, videoRecordingAllowed: false });
    // The token ends with the call.
    expect(verifyJwt(session.token, t.cloud.settings.livekitSecret)?.exp).toBe(Math.floor(endsAt / 1000));
    for (const change of [{ recordVideo: true }, { sttEnabled: true }]) {
      const refused = await call(demo, { action: 'update_settings', callId: session.call.id, ...change });
      expect(refused.body).toContain(change.recordVideo ? 'recording_not_available' : 'credits_exhausted');
    }

    // Once the limit passed, the call is over: status closes it and a new start opens another.
    await t.db.query(`update public.call set ends_at = now() - interval '1 second' where id = $1`, [session.call.id]);
    expect((await ok(demo, { action: 'status', channelId: LABS_CHANNEL })).call).toBeNull();
    expect((await t.db.query(`select ended_at is not null as ended from public.call where id = $1`, [session.call.id])).rows).toEqual([{ ended: true }]);
    const next = await ok(demo, { action: 'start', channelId: LABS_CHANNEL });
    expect(next.call.id).not.toBe(session.call.id);
    await ok(demo, { action: 'end', callId: next.call.id });
  });

  it('ends the call by itself when the plan\'s limit is reached', async () => {
    const session = await ok(demo, { action: 'start', channelId: LABS_CHANNEL });
    // The labs workspace is the demo user's alone: the host listens.
    demo.realtime.setAuth((await demo.auth.getSession()).data.session!.access_token);
    const heard: string[] = [];
    const topic = demo.channel(`chat:${LABS_CHANNEL}:call`, { config: { private: true } });
    topic.on('broadcast', { event: 'ended' }, () => heard.push('ended'));
    await new Promise<void>((resolve) => topic.subscribe((s) => s === 'SUBSCRIBED' && resolve()));
    // The clock reaches the limit: the service's timer fires at once.
    t.cloud.livekit.configureRoom(session.call.id, { recordAudio: false, endsAt: new Date() });
    await until(() => heard.length === 1);
    const row = (await t.db.query<{ ended: boolean }>(`select ended_at is not null as ended from public.call where id = $1`, [session.call.id])).rows[0];
    expect(row).toEqual({ ended: true });
    expect(await liveCallRows(LABS_CHANNEL)).toEqual([]);
    await demo.removeChannel(topic);
  });

  it('spends credits for AI minutes and saves the transcript and minutes when the call ends', async () => {
    const spent = await creditsSpent(DEMO.workspace);
    const session = await ok(demo, { action: 'start', channelId: GENERAL, sttEnabled: true });
    expect(session.call.sttEnabled).toBe(true);
    expect(await creditsSpent(DEMO.workspace)).toBeGreaterThan(spent);
    await ok(demo, { action: 'end', callId: session.call.id });
    await t.cloud.standins.transcription.idle();
    const { data, error } = await mate.from('call_note')
      .select('id, call_id, kind, markdown, created_at, call!inner(id, started_at, channel_id)')
      .eq('call.channel_id', GENERAL).order('created_at', { ascending: false });
    expect(error).toBeNull();
    const notes = data!.filter((n: any) => n.call_id === session.call.id);
    expect(notes.map((n: any) => n.kind).sort()).toEqual(['minutes', 'transcript']);
    // Nobody joined the room, so nothing was said.
    expect(notes.find((n: any) => n.kind === 'transcript')?.markdown).toContain(NO_SPEECH);
    expect(notes.find((n: any) => n.kind === 'minutes')?.markdown).toContain('# #general meeting - minutes');
    // The seeded meeting's notes are there too.
    expect(data!.some((n: any) => n.call_id === SEEDED_CALL)).toBe(true);
  });

  it('transcribes the recordings that hold audio and leaves out one that holds none', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'vexlor-call-test-'));
    const wav = join(dir, 'spoken.wav');
    execFileSync('espeak-ng', ['-v', 'en-us+klatt', '-s', '150', '-w', wav, 'hello world. the reports go out on friday.']);
    const spoken = join(dir, '1.webm');
    execFileSync('ffmpeg', ['-nostdin', '-loglevel', 'error', '-y', '-i', wav, '-c:a', 'libopus', spoken]);
    // A participant whose sound never arrived leaves an empty recording behind.
    const empty = join(dir, '2.webm');
    writeFileSync(empty, '');
    const session = await ok(demo, { action: 'start', channelId: LEADS });
    await t.db.query(`update public.call set ended_at = now() where id = $1`, [session.call.id]);
    t.cloud.standins.transcription.enqueueCall(session.call.id, { dir, files: [{ path: spoken, name: 'Demo' }, { path: empty, name: 'Teammate' }] });
    await t.cloud.standins.transcription.idle();
    const notes = await t.db.query<{ kind: string; markdown: string }>(`select kind, markdown from public.call_note where call_id = $1`, [session.call.id]);
    const transcript = notes.rows.find((n) => n.kind === 'transcript')!.markdown;
    expect(transcript).toMatch(/^# #leads meeting - transcript\n\n- Date: /);
    expect(transcript).toMatch(/hello|world|friday|reports/);
  });

  it('turning AI minutes on mid-call spends credits once', async () => {
    const live = (await ok(demo, { action: 'start', channelId: RANDOM })).call;
    const spent = await creditsSpent(DEMO.workspace);
    await ok(demo, { action: 'update_settings', callId: live.id, sttEnabled: true });
    const afterOn = await creditsSpent(DEMO.workspace);
    expect(afterOn).toBeGreaterThan(spent);
    await ok(demo, { action: 'update_settings', callId: live.id, sttEnabled: true });
    expect(await creditsSpent(DEMO.workspace)).toBe(afterOn);
    await ok(demo, { action: 'end', callId: live.id });
    await t.cloud.standins.transcription.idle();
  });
});

describe('the call service address', () => {
  it('checks tokens and answers the single-connection path as unknown', async () => {
    const session = await ok(demo, { action: 'start', channelId: GENERAL });
    const base = 'http://127.0.0.1:54321/livekit';
    const forged = session.token.slice(0, -4) + (session.token.endsWith('AAAA') ? 'BBBB' : 'AAAA');
    const cases: [string, number][] = [
      [`${base}/rtc/validate?access_token=${session.token}`, 200],
      [`${base}/rtc/validate?access_token=${forged}`, 401],
      [`${base}/rtc/validate`, 401],
      [`${base}/rtc/v1/validate?access_token=${session.token}`, 404],
      [`${base}/rtc/v1?access_token=${session.token}`, 404],
    ];
    for (const [address, status] of cases) expect((await t.cloud.fetch(address)).status, address).toBe(status);
    // A session token of the cloud is no room token.
    const sessionToken = (await demo.auth.getSession()).data.session!.access_token;
    expect((await t.cloud.fetch(`${base}/rtc/validate?access_token=${sessionToken}`)).status).toBe(401);
    await ok(demo, { action: 'end', callId: session.call.id });
  });
});
