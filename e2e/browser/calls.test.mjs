// Video calls as people would hold them, in the built page against the local cloud and its call
// service stand-in, in Debian's Chromium with fake camera and microphone: the demo user starts a
// meeting in #general from the channel header, the teammate joins from the channel's banner, each
// page decodes the other's video and receives its audio, the demo user's channel view shows the
// meeting with both participants, the teammate leaves, the host ends it for all and the meeting
// records list its AI minutes and transcript; the Labs workspace's plan refuses video recording, an
// ended meeting's shared link opens no camera, and a page without WebRTC hands the call to the
// browser; a background effect chosen in the room runs on the app's own model and WebAssembly and the
// camera keeps reaching the others. Runs inside the private network namespace of netns.mjs (see e2e/browser_calls.sh).
// Screenshots go to test-artifacts/.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, rmSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import { after, before, test } from 'node:test';
import { buildPage, recordConsole, repoRoot, startCloud, startPreview } from './harness.mjs';
import { insideNetns } from './netns.mjs';
import { GENERAL, launchCallChromium, signIn } from './call_standin_support.mjs';

const en = JSON.parse(readFileSync(`${repoRoot}/web/i18n/web/en.json`, 'utf8'));
const C = en.Call;
const ARTIFACTS = `${repoRoot}/test-artifacts`;
const WORK = `${ARTIFACTS}/calls-work`;
const RANDOM = '00000000-0000-4000-8000-0000000000d1';
const LABS_PROJECT = '00000000-0000-4000-8000-0000000000c2';
const SEEDED_NOTES = 2;
// Media waits: the background effect's segmentation runs on the CPU here, a few frames a second on
// a machine of eight cores; one of fewer cores, other suites beside it, gets proportionally longer.
const WAIT_MS = 90_000 * Math.max(1, 8 / availableParallelism());

let cloud;
let preview;
let browser;
let demoApi;
/** A channel the test makes in the labs project, whose workspace is on the free plan. */
let labsChannel;

before(async () => {
  assert.ok(insideNetns(), 'run through e2e/browser_calls.sh: media needs the private network namespace');
  rmSync(WORK, { recursive: true, force: true });
  mkdirSync(WORK, { recursive: true });
  cloud = await startCloud();
  await buildPage(`${WORK}/dist`, { VITE_SUPABASE_URL: cloud.url });
  preview = await startPreview({ outDir: `${WORK}/dist` });
  browser = await launchCallChromium();
  demoApi = await signIn(cloud.url, 'demo@vexlor.local');
  const made = await demoApi.functions.invoke('chat', { body: { action: 'create_channel', projectId: LABS_PROJECT, kind: 'public', name: 'lab-calls' } });
  assert.equal(made.error, null);
  labsChannel = made.data.channelId ?? made.data.result?.channelId;
  assert.ok(labsChannel, JSON.stringify(made.data));
});

after(async () => {
  await demoApi?.removeAllChannels();
  await browser?.close();
  await preview?.stop();
  await cloud?.stop();
});

/**
 * Every page keeps its peer connections (for their receive statistics) and counts its requests
 * for camera and microphone; `noWebRtc` takes peer connections away, as the desktop web view has none.
 */
function pageProbe(noWebRtc) {
  window.__mediaRequests = 0;
  const media = navigator.mediaDevices;
  if (media?.getUserMedia) {
    const getUserMedia = media.getUserMedia.bind(media);
    media.getUserMedia = (constraints) => {
      window.__mediaRequests += 1;
      return getUserMedia(constraints);
    };
  }
  if (noWebRtc) {
    delete window.RTCPeerConnection;
    delete window.webkitRTCPeerConnection;
    return;
  }
  window.__peers = [];
  const Native = window.RTCPeerConnection;
  const Kept = function RTCPeerConnection(...args) {
    const peer = new Native(...args);
    window.__peers.push(peer);
    return peer;
  };
  Kept.prototype = Native.prototype;
  Object.setPrototypeOf(Kept, Native);
  window.RTCPeerConnection = Kept;
}

async function openAs(email, { noWebRtc = false } = {}) {
  const context = await browser.newContext({ locale: 'en-US', viewport: { width: 1280, height: 860 } });
  await context.grantPermissions(['camera', 'microphone'], { origin: preview.origin });
  await context.addInitScript(pageProbe, noWebRtc);
  const page = await context.newPage();
  const lines = recordConsole(page);
  await page.goto(`${preview.origin}/`);
  await page.locator('[data-slot="sign-in-screen"]').waitFor();
  await page.getByLabel(en.Auth.emailLabel).fill(email);
  await page.getByLabel(en.Auth.passwordLabel, { exact: true }).fill('vexlor-demo');
  await page.locator('form').getByRole('button', { name: en.Auth.signIn }).click();
  await page.locator('[data-slot="app-shell"]').waitFor();
  return { context, page, lines };
}

const view = (page) => page.locator('[data-slot="channel-view"]');
const banner = (page) => view(page).locator('[data-slot="active-call-banner"]');

async function openGeneral(page) {
  await page.locator('[data-slot="sidebar"]').getByRole('link', { name: en.Shell.navMessages }).first().click();
  await view(page).waitFor();
  assert.equal(await view(page).getAttribute('data-channel-id'), GENERAL);
}

/** The page a click opens in a new tab. */
async function tabOpenedBy(context, click) {
  const [tab] = await Promise.all([context.waitForEvent('page'), click()]);
  await tab.waitForLoadState('domcontentloaded');
  return tab;
}

async function until(check, what, timeoutMs = WAIT_MS, explain = () => '') {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) assert.fail(`timed out waiting for ${what}\n${explain()}`);
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

/** Frames decoded and audio bytes received over the page's live peer connections. */
function received(page) {
  return page.evaluate(async () => {
    let frames = 0;
    let audioBytes = 0;
    const framesByStream = {};
    for (const peer of window.__peers ?? []) {
      if (peer.connectionState === 'closed') continue;
      (await peer.getStats()).forEach((report) => {
        if (report.type !== 'inbound-rtp') return;
        if (report.kind === 'video') {
          frames += report.framesDecoded ?? 0;
          framesByStream[report.id] = report.framesDecoded ?? 0;
        }
        if (report.kind === 'audio') audioBytes += report.bytesReceived ?? 0;
      });
    }
    return { frames, audioBytes, framesByStream };
  });
}

/**
 * The running total of per-stream counters (frames sent or decoded, by statistics id) read over time.
 * A sender or receiver that is replaced takes its counter with it; what it counted stays in the total.
 */
function streamTotal() {
  const highest = new Map();
  return (byStream) => {
    for (const [id, count] of Object.entries(byStream)) highest.set(id, Math.max(highest.get(id) ?? 0, count));
    let total = 0;
    for (const count of highest.values()) total += count;
    return total;
  };
}

/** The size of the other participant's camera as its tile shows it. */
function remoteVideoSize(page) {
  return page.evaluate(() => {
    const video = document.querySelector('[data-slot="call-tile"][data-local="false"][data-source="camera"] video');
    return video && video.videoWidth > 0 ? { width: video.videoWidth, height: video.videoHeight } : null;
  });
}

/** Waits for a locator; on failure the pages' consoles explain why. */
async function appears(locator, explain) {
  try {
    await locator.waitFor({ timeout: WAIT_MS });
  } catch (error) {
    throw new Error(`${error.message}\n${explain()}`);
  }
}

const consoleOf = (...lines) => () => lines.map((l, i) => `--- page ${i}\n${l.slice(-30).map((x) => `${x.type}: ${x.text}`).join('\n')}`).join('\n');

test('a meeting in #general from start to minutes, between the demo user and the teammate', async () => {
  const demo = await openAs('demo@vexlor.local');
  const mate = await openAs('teammate@vexlor.local');
  try {
    // The demo user starts a meeting from the channel header: the call page opens in a new tab.
    await openGeneral(demo.page);
    const start = view(demo.page).locator('[data-slot="call-button"]');
    assert.equal(await start.getAttribute('aria-label'), C.startMeeting);
    const hostTab = await tabOpenedBy(demo.context, () => start.click());
    const hostLines = recordConsole(hostTab);
    assert.equal(new URL(hostTab.url()).hash, `#/call/${GENERAL}`);
    await hostTab.getByRole('heading', { name: C.readyToJoin }).waitFor();
    await hostTab.getByText(C.nobodyHere, { exact: true }).waitFor();
    await hostTab.locator('[data-slot="prejoin-preview"]').waitFor();
    await hostTab.getByRole('switch', { name: C.aiMeetingMinutes }).click();
    await hostTab.screenshot({ path: `${ARTIFACTS}/browser-calls-lobby.png` });
    await hostTab.locator('[data-slot="call-join"]').click();
    await appears(hostTab.locator('[data-slot="call-footer"]'), consoleOf(hostLines));
    await hostTab.locator('[data-slot="call-rec"]').waitFor();
    await hostTab.locator('[data-slot="end-for-all"]').waitFor();
    const { data: calls } = await demoApi.from('call').select('id').eq('channel_id', GENERAL).is('ended_at', null);
    assert.equal(calls.length, 1);
    const callId = calls[0].id;

    // The teammate sees the meeting in the channel and joins from the banner.
    await openGeneral(mate.page);
    await banner(mate.page).waitFor({ timeout: WAIT_MS });
    await until(async () => ((await banner(mate.page).locator('[data-slot="active-call-text"]').textContent()) ?? '').startsWith(C.meetingInProgress), 'the banner');
    const mateTab = await tabOpenedBy(mate.context, () => banner(mate.page).getByRole('button', { name: C.join }).click());
    const mateLines = recordConsole(mateTab);
    await mateTab.getByRole('heading', { name: C.readyToJoin }).waitFor();
    // Join mode: the call's options are the host's, not offered here.
    assert.equal(await mateTab.getByRole('switch', { name: C.aiMeetingMinutes }).count(), 0);
    await until(async () => (await mateTab.locator('[data-slot="call-participants-line"]').textContent()) === 'Meeting in progress — 1 participant', 'the participants line');
    await mateTab.locator('[data-slot="call-join"]').click();
    await appears(mateTab.locator('[data-slot="call-footer"]'), consoleOf(hostLines, mateLines));
    // Not the host: neither the settings nor "End for all".
    assert.equal(await mateTab.locator('[data-slot="meeting-options"]').count(), 0);
    assert.equal(await mateTab.locator('[data-slot="end-for-all"]').count(), 0);

    // Each decodes the other's video and receives audio.
    const explain = consoleOf(hostLines, mateLines);
    for (const tab of [hostTab, mateTab]) {
      await until(async () => (await received(tab)).frames >= 10, 'decoded video frames', WAIT_MS, explain);
      await until(async () => (await received(tab)).audioBytes > 2_000, 'received audio', WAIT_MS, explain);
      const size = await until(() => remoteVideoSize(tab), "the other's camera in its tile", WAIT_MS, explain);
      assert.ok(size.width > 0 && size.height > 0);
    }
    await hostTab.screenshot({ path: `${ARTIFACTS}/browser-calls-room-host.png` });
    await mateTab.screenshot({ path: `${ARTIFACTS}/browser-calls-room-teammate.png` });

    // The demo user's channel view (a third page) shows the meeting with both participants.
    await until(async () => (await banner(demo.page).locator('[data-slot="active-call-text"]').textContent()) === 'Meeting in progress — 2 participants', 'two participants in the banner');
    const initials = await banner(demo.page).locator('[data-slot="participant-initial"]').allTextContents();
    assert.deepEqual([...initials].sort(), ['D', 'T']);
    await demo.page.screenshot({ path: `${ARTIFACTS}/browser-calls-banner.png` });

    // The teammate leaves; the host ends the meeting for everyone.
    await mateTab.locator('[data-slot="call-leave"]').click();
    await mateTab.getByRole('heading', { name: C.youLeft }).waitFor();
    await hostTab.locator('[data-slot="end-for-all"]').click();
    await hostTab.getByRole('heading', { name: C.youLeft }).waitFor();
    await hostTab.screenshot({ path: `${ARTIFACTS}/browser-calls-left.png` });
    await banner(demo.page).waitFor({ state: 'detached', timeout: WAIT_MS });
    await banner(mate.page).waitFor({ state: 'detached', timeout: WAIT_MS });
    const status = await demoApi.functions.invoke('call', { body: { action: 'status', channelId: GENERAL } });
    assert.equal(status.data.result.call, null);

    // With AI minutes on, the meeting records list the new minutes and transcript.
    await until(async () => {
      const { data } = await demoApi.from('call_note').select('kind').eq('call_id', callId);
      return data?.length === 2;
    }, 'the notes of the meeting', 150_000);
    // The records are read when the channel opens: over to #random and back.
    const channelRow = (id) => demo.page.locator(`[data-slot="chat-sidebar"] [data-channel-id="${id}"]`);
    await channelRow(RANDOM).click();
    await until(async () => (await view(demo.page).getAttribute('data-channel-id')) === RANDOM, '#random');
    await channelRow(GENERAL).click();
    await until(async () => (await view(demo.page).getAttribute('data-channel-id')) === GENERAL, '#general');
    const toggle = view(demo.page).locator('[data-slot="meeting-records-toggle"]');
    await until(async () => (await toggle.textContent()) === String(SEEDED_NOTES + 2), 'four meeting records');
    await toggle.click();
    const records = view(demo.page).locator('[data-slot="meeting-records-panel"] [data-slot="meeting-record"]');
    await until(async () => (await records.count()) === SEEDED_NOTES + 2, 'the records listed');
    const titles = await records.locator('[data-slot="meeting-record-title"]').allTextContents();
    assert.deepEqual(titles, [C.aiMinutes, C.transcript, C.aiMinutes, C.transcript]);
    await records.first().getByRole('button').click();
    await records.first().getByText('#general meeting - minutes').waitFor();
    await demo.page.screenshot({ path: `${ARTIFACTS}/browser-calls-records.png` });

    // The ended meeting's shared link says so without asking for camera or microphone.
    const shared = await demo.context.newPage();
    await shared.goto(`${preview.origin}/#/call/${GENERAL}?call=${callId}`);
    await shared.locator('[data-slot="call-ended"]').waitFor();
    assert.equal(await shared.locator('[data-slot="call-ended"]').textContent(), C.meetingEnded);
    assert.equal(await shared.evaluate(() => window.__mediaRequests), 0);
    await shared.screenshot({ path: `${ARTIFACTS}/browser-calls-ended-link.png` });
  } finally {
    await demo.context.close();
    await mate.context.close();
  }
});

test('the Labs plan refuses video recording in the lobby with its reason', async () => {
  const demo = await openAs('demo@vexlor.local');
  try {
    const tab = await demo.context.newPage();
    await tab.goto(`${preview.origin}/#/call/${labsChannel}`);
    await tab.getByRole('heading', { name: C.readyToJoin }).waitFor();
    const record = tab.locator('[data-slot="call-option"][data-option="record"]');
    await until(async () => (await record.locator('[data-slot="call-option-hint"]').textContent()) === C.recordingNotAvailable, 'the plan refusal');
    assert.equal(await record.getByRole('switch').isDisabled(), true);
    await tab.screenshot({ path: `${ARTIFACTS}/browser-calls-labs.png` });
  } finally {
    await demo.context.close();
  }
});

test('without WebRTC the lobby offers the browser instead of a join that could only fail', async () => {
  const demo = await openAs('demo@vexlor.local', { noWebRtc: true });
  try {
    const tab = await demo.context.newPage();
    await tab.goto(`${preview.origin}/#/call/${GENERAL}`);
    await tab.getByText(C.noWebRtc, { exact: true }).waitFor();
    assert.equal(await tab.locator('[data-slot="call-join"]').isDisabled(), true);
    await tab.screenshot({ path: `${ARTIFACTS}/browser-calls-no-webrtc.png` });
    const opened = await tabOpenedBy(demo.context, () => tab.getByRole('button', { name: C.openInBrowser }).click());
    // This build's web origin is the loopback cloud's.
    assert.equal(opened.url(), `${cloud.url}/#/call/${GENERAL}`);
    const { data } = await demoApi.from('call').select('id').eq('channel_id', GENERAL).is('ended_at', null);
    assert.deepEqual(data, []);
  } finally {
    await demo.context.close();
  }
});

/** The host page's camera as sent: whether a processor's canvas feeds it, and the frames sent so far by each stream. */
function sentCamera(page) {
  return page.evaluate(async () => {
    const framesSent = {};
    let processed = false;
    for (const peer of window.__peers ?? []) {
      if (peer.connectionState === 'closed') continue;
      for (const sender of peer.getSenders()) {
        if (sender.track?.kind === 'video' && sender.track.readyState === 'live') {
          processed ||= typeof CanvasCaptureMediaStreamTrack === 'function' && sender.track instanceof CanvasCaptureMediaStreamTrack;
        }
      }
      (await peer.getStats()).forEach((report) => {
        if (report.type === 'outbound-rtp' && report.kind === 'video') framesSent[report.id] = report.framesSent ?? 0;
      });
    }
    return { processed, framesSent };
  });
}

/** What the host's camera senders report, for a failure's message: encoder, limits and layers. */
function cameraDiagnosis(page) {
  return page.evaluate(async () => {
    const out = [];
    for (const peer of window.__peers ?? []) {
      if (peer.connectionState === 'closed') continue;
      for (const sender of peer.getSenders()) {
        if (sender.track?.kind !== 'video') continue;
        const layers = sender.getParameters().encodings?.map((e) => `${e.rid ?? '-'}:${e.active ? 'on' : 'off'}`).join(',');
        out.push(`sender ${sender.track.constructor.name} ${sender.track.readyState} muted=${sender.track.muted} layers=${layers}`);
      }
      (await peer.getStats()).forEach((r) => {
        if (r.type === 'outbound-rtp' && r.kind === 'video') {
          out.push(`outbound ${r.rid ?? '-'} encoded=${r.framesEncoded} sent=${r.framesSent} limit=${r.qualityLimitationReason} ${r.frameWidth ?? 0}x${r.frameHeight ?? 0}`);
        }
      });
    }
    return out.join('\n');
  });
}

/** The average colour of a corner patch of the other participant's camera as this page shows it. */
function remoteCorner(page, corner) {
  return page.evaluate((which) => {
    const video = document.querySelector('[data-slot="call-tile"][data-local="false"][data-source="camera"] video');
    if (!video || !video.videoWidth) return null;
    const canvas = document.createElement('canvas');
    canvas.width = video.videoWidth;
    canvas.height = video.videoHeight;
    const context = canvas.getContext('2d', { willReadFrequently: true });
    context.drawImage(video, 0, 0);
    const size = Math.max(4, Math.floor(canvas.width / 16));
    const x = which === 'top-left' ? 0 : canvas.width - size;
    const y = which === 'top-left' ? 0 : canvas.height - size;
    const { data } = context.getImageData(x, y, size, size);
    const sum = [0, 0, 0];
    for (let i = 0; i < data.length; i += 4) for (let c = 0; c < 3; c++) sum[c] += data[i + c];
    return sum.map((v) => Math.round(v / (data.length / 4)));
  }, corner);
}

const near = (rgb, hex, tolerance = 48) => {
  const want = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
  return rgb !== null && rgb.every((v, i) => Math.abs(v - want[i]) <= tolerance);
};

test("a background effect runs on the app's own assets and the camera keeps reaching the other participant", async () => {
  const demo = await openAs('demo@vexlor.local');
  const mate = await openAs('teammate@vexlor.local');
  const foreign = [];
  const assets = [];
  for (const context of [demo.context, mate.context]) {
    context.on('request', (request) => {
      const url = request.url();
      if (url.startsWith('data:') || url.startsWith('blob:')) return;
      const { origin } = new URL(url.replace(/^ws/, 'http'));
      if (origin !== preview.origin && origin !== cloud.url) foreign.push(url);
      if (/selfie_segmentation.*\.(wasm|tflite|binarypb)$/.test(new URL(url).pathname)) assets.push(url);
    });
  }
  try {
    const hostTab = await demo.context.newPage();
    const hostLines = recordConsole(hostTab);
    await hostTab.goto(`${preview.origin}/#/call/${RANDOM}`);
    await hostTab.getByRole('heading', { name: C.readyToJoin }).waitFor();
    await hostTab.locator('[data-slot="call-join"]').click();
    await appears(hostTab.locator('[data-slot="call-footer"]'), consoleOf(hostLines));
    const mateTab = await mate.context.newPage();
    const mateLines = recordConsole(mateTab);
    await mateTab.goto(`${preview.origin}/#/call/${RANDOM}`);
    await mateTab.getByRole('heading', { name: C.readyToJoin }).waitFor();
    await mateTab.locator('[data-slot="call-join"]').click();
    await appears(mateTab.locator('[data-slot="call-footer"]'), consoleOf(hostLines, mateLines));
    const explain = consoleOf(hostLines, mateLines);
    await until(async () => (await received(mateTab)).frames >= 10, 'decoded video frames before the effect', WAIT_MS, explain);
    assert.equal((await sentCamera(hostTab)).processed, false);

    /** Chooses an effect in the room's footer and waits until the camera is sent through the processor. */
    const choose = async (label) => {
      await hostTab.locator('[data-slot="call-footer"] [data-slot="background-effects"]').click();
      await hostTab.getByRole('menuitemradio', { name: label }).click();
      await until(async () => (await sentCamera(hostTab)).processed, `the camera sent through the ${label} effect`, WAIT_MS, explain);
    };
    /**
     * Frames keep leaving the host and being decoded by the teammate. The segmentation runs on the
     * CPU here (software WebGL), so a few frames a second are what a loaded test machine manages;
     * a track the effect broke would stall at none.
     */
    const keepsFlowing = async (what) => {
      const [sentTotal, decodedTotal] = [streamTotal(), streamTotal()];
      const sent = sentTotal((await sentCamera(hostTab)).framesSent);
      const decoded = decodedTotal((await received(mateTab)).framesByStream);
      let counts = '';
      let diagnosis = '';
      await until(
        async () => {
          const sentSince = sentTotal((await sentCamera(hostTab)).framesSent) - sent;
          const decodedSince = decodedTotal((await received(mateTab)).framesByStream) - decoded;
          counts = `${sentSince} frames sent (all layers) and ${decodedSince} decoded`;
          diagnosis = await cameraDiagnosis(hostTab).catch((error) => String(error));
          return sentSince >= 3 && decodedSince >= 3;
        },
        `${what}: frames sent and decoded`,
        WAIT_MS,
        () => `${counts}\n${diagnosis}\n${explain()}`,
      );
      console.log(`# ${what}: ${counts}`);
    };

    await choose(C.backgroundBlur);
    await keepsFlowing('blur');
    await choose(C.backgroundPresetAurora);
    await keepsFlowing('aurora');
    // The preset's diagonal gradient shows behind the person: its two colours in the far corners.
    const corners = await until(async () => {
      const [topLeft, bottomRight] = [await remoteCorner(mateTab, 'top-left'), await remoteCorner(mateTab, 'bottom-right')];
      return near(topLeft, '#0f766e') && near(bottomRight, '#4338ca') && { topLeft, bottomRight };
    }, "the preset's colours in the teammate's view of the camera", WAIT_MS, () => explain());
    assert.ok(corners);
    await mateTab.screenshot({ path: `${ARTIFACTS}/browser-calls-background-aurora.png` });
    await hostTab.screenshot({ path: `${ARTIFACTS}/browser-calls-background-host.png` });

    // Nothing failed, the model came from the app's own origin and no request left it.
    for (const lines of [hostLines, mateLines]) {
      assert.deepEqual(lines.filter((l) => l.text.includes('background effect failed')).map((l) => l.text), []);
    }
    assert.ok(assets.some((url) => url.endsWith('.wasm')) && assets.some((url) => url.endsWith('.tflite')), JSON.stringify(assets));
    assert.ok(assets.every((url) => url.startsWith(`${preview.origin}/`)), JSON.stringify(assets));
    assert.deepEqual(foreign, []);
    await hostTab.locator('[data-slot="end-for-all"]').click();
    await hostTab.getByRole('heading', { name: C.youLeft }).waitFor();
  } finally {
    await demo.context.close();
    await mate.context.close();
  }
});
