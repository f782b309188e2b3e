// The call stand-in with real browsers: two headless Chromium pages with fake camera and microphone
// join one call through the local cloud's `call` function and its stand-in, each decodes the other's
// video and receives its audio, sees the other's mute and departure; ending a call with AI minutes
// disconnects everyone and leaves the call's transcript and minutes. Runs inside the private network
// namespace of netns.mjs (see e2e/browser_call_standin.sh).
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { startCloud } from './harness.mjs';
import { insideNetns } from './netns.mjs';
import { GENERAL, callFunction, launchCallChromium, openCallPage, serveCallPage, signIn } from './call_standin_support.mjs';

const RANDOM = '00000000-0000-4000-8000-0000000000d1';
const WAIT = { timeout: 90_000, polling: 200 };

let cloud;
let site;
let browser;
let demo;
let mate;
const pages = [];

before(async () => {
  assert.ok(insideNetns(), 'run through e2e/browser_call_standin.sh: media needs the private network namespace');
  cloud = await startCloud();
  site = await serveCallPage();
  browser = await launchCallChromium();
  demo = await signIn(cloud.url, 'demo@vexlor.local');
  mate = await signIn(cloud.url, 'teammate@vexlor.local');
});

after(async () => {
  await browser?.close();
  await site?.close();
  await cloud?.stop();
});

async function twoInCall(channelId, settings = {}) {
  const host = await callFunction(demo, { action: 'start', channelId, sttEnabled: false, recordVideo: false, guestAccess: false, ...settings });
  const guest = await callFunction(mate, { action: 'join', channelId, expectedCallId: host.call.id });
  const a = await openCallPage(browser, site.origin);
  const b = await openCallPage(browser, site.origin);
  pages.push(a, b);
  try {
    await a.page.evaluate(([url, token]) => window.callPage.join(url, token), [host.livekitUrl, host.token]);
    await b.page.evaluate(([url, token]) => window.callPage.join(url, token), [guest.livekitUrl, guest.token]);
  } catch (error) {
    throw new Error(`${error.message}\n--- page A\n${a.log.join('\n')}\n--- page B\n${b.log.join('\n')}`);
  }
  return { callId: host.call.id, a: a.page, b: b.page, logs: [a.log, b.log] };
}

/** Waits for a condition in a page; on failure the pages' consoles explain why. */
async function until(page, fn, arg, logs) {
  try {
    return await page.waitForFunction(fn, arg, WAIT);
  } catch (error) {
    throw new Error(`${error.message}\n${logs.map((l, i) => `--- page ${i ? 'B' : 'A'}\n${l.slice(-40).join('\n')}`).join('\n')}`);
  }
}

test('two pages see and hear each other, and each sees the other mute and leave', async () => {
  const { callId, a, b, logs } = await twoInCall(GENERAL);
  for (const page of [a, b]) {
    const frame = await until(page, () => window.callPage.remoteVideos().find((v) => v.frames >= 10), undefined, logs);
    const video = await frame.jsonValue();
    assert.ok(video.width > 0 && video.height > 0, `decoded frames have a size: ${JSON.stringify(video)}`);
    // Decoded audio has energy (the fake microphone plays a tone), not just packets.
    await until(page, async () => (await window.callPage.audioReceived()).energy > 0, undefined, logs);
  }
  const seenByA = await a.evaluate(() => window.callPage.participants());
  assert.deepEqual(seenByA.map((p) => [p.identity, p.name]), [['00000000-0000-4000-8000-000000000002', 'Team Mate']]);
  assert.deepEqual(seenByA[0].tracks.map((t) => t.kind).sort(), ['audio', 'video']);

  await b.evaluate(() => window.callPage.setMicrophoneMuted(true));
  await until(a, () => window.callPage.participants()[0]?.tracks.some((t) => t.kind === 'audio' && t.muted), undefined, logs);

  await b.evaluate(() => window.callPage.leave());
  await until(a, () => window.callPage.participants().length === 0, undefined, logs);
  assert.equal(await a.evaluate(() => window.callPage.disconnected()), false);
  await callFunction(demo, { action: 'end', callId });
  await until(a, () => window.callPage.disconnected() === true, undefined, logs);
});

test('ending a call with AI minutes disconnects everyone and saves its transcript and minutes', async () => {
  const { callId, a, b, logs } = await twoInCall(RANDOM, { sttEnabled: true });
  for (const page of [a, b]) await until(page, async () => (await window.callPage.audioReceived()).energy > 0, undefined, logs);
  // A few seconds of both microphones reach the recorder.
  await until(a, async () => (await window.callPage.audioReceived()).packets > 150, undefined, logs);

  await callFunction(demo, { action: 'end', callId });
  for (const page of [a, b]) await until(page, () => window.callPage.disconnected() === true, undefined, logs);
  const status = await callFunction(mate, { action: 'status', channelId: RANDOM });
  assert.equal(status.call, null);

  let notes = [];
  for (const deadline = Date.now() + 120_000; notes.length < 2 && Date.now() < deadline;) {
    const { data, error } = await mate.from('call_note').select('kind, markdown').eq('call_id', callId);
    assert.equal(error, null);
    notes = data;
    if (notes.length < 2) await new Promise((resolve) => setTimeout(resolve, 500));
  }
  assert.deepEqual(notes.map((n) => n.kind).sort(), ['minutes', 'transcript']);
  const minutes = notes.find((n) => n.kind === 'minutes').markdown;
  // Each participant's microphone was recorded.
  assert.match(minutes, /- Participants: (Demo User, Team Mate|Team Mate, Demo User)\n/);
  assert.match(minutes, /^# #random meeting - minutes/);
  // The mixed recording was decoded and recognised (a failure would be told in the transcript instead).
  assert.match(notes.find((n) => n.kind === 'transcript').markdown, /^# #random meeting - transcript\n\n- Date: \d{4}-\d{2}-\d{2}\n- Duration: \d\d:\d\d\n/);
});
