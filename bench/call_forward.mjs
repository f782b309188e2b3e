// Relaying a four-person call for 20 s through the local cloud's call stand-in: the CPU time of
// the cloud's processes (user + system) against the wall time of the same 20 s. Each headless
// Chromium page publishes its fake camera (simulcast) and microphone and receives the three others.
// Runs inside a private network namespace (Chromium offers no loopback candidates).
import { randomBytes } from 'node:crypto';
import { fileURLToPath } from 'node:url';
import { insideNetns, runInNetns } from '../e2e/browser/netns.mjs';

if (!insideNetns()) process.exit(await runInNetns(process.execPath, [fileURLToPath(import.meta.url)]));

const { startCloud } = await import('../e2e/browser/harness.mjs');
const { GENERAL, callFunction, groupCpuSeconds, launchCallChromium, openCallPage, serveCallPage, signIn, signRoomToken } =
  await import('../e2e/browser/call_standin_support.mjs');

const PARTICIPANTS = 4;
const SECONDS = Number(process.env.BENCH_SECONDS || 20);
const GOAL = 0.5;

// The demo has two users: the bench signs its participants' room tokens with a call secret of its own.
const secret = randomBytes(32).toString('base64url');
process.env.VEXLOR_LIVEKIT_SECRET = secret;
const cloud = await startCloud();
const site = await serveCallPage();
const browser = await launchCallChromium();
try {
  const demo = await signIn(cloud.url, 'demo@vexlor.local');
  const session = await callFunction(demo, { action: 'start', channelId: GENERAL });
  const pages = [];
  for (let i = 0; i < PARTICIPANTS; i++) {
    const { page } = await openCallPage(browser, site.origin);
    const token = signRoomToken({ room: session.call.id, identity: `bench-${i + 1}`, name: `Bench ${i + 1}`, secret });
    await page.evaluate(([u, t]) => window.callPage.join(u, t), [session.livekitUrl, token]);
    pages.push(page);
  }
  for (const page of pages) {
    await page.waitForFunction((n) => window.callPage.remoteVideos().filter((v) => v.frames > 0).length === n, PARTICIPANTS - 1, { timeout: 120_000, polling: 250 });
  }
  const framesBefore = await Promise.all(pages.map((p) => p.evaluate(() => window.callPage.remoteVideos().reduce((n, v) => n + v.frames, 0))));
  const cpuBefore = await groupCpuSeconds(cloud.pid);
  const wallBefore = process.hrtime.bigint();
  await new Promise((resolve) => setTimeout(resolve, SECONDS * 1000));
  const cpu = (await groupCpuSeconds(cloud.pid)) - cpuBefore;
  const wall = Number(process.hrtime.bigint() - wallBefore) / 1e9;
  const framesAfter = await Promise.all(pages.map((p) => p.evaluate(() => window.callPage.remoteVideos().reduce((n, v) => n + v.frames, 0))));
  const fps = framesAfter.map((n, i) => (n - framesBefore[i]) / wall / (PARTICIPANTS - 1));
  await callFunction(demo, { action: 'end', callId: session.call.id });
  console.log(`${PARTICIPANTS} participants for ${wall.toFixed(1)} s: stand-in CPU ${cpu.toFixed(2)} s | ratio ${(cpu / wall).toFixed(2)}x of wall (goal <= ${GOAL}x) | remote video ${Math.min(...fps).toFixed(1)}–${Math.max(...fps).toFixed(1)} frames/s per stream`);
} finally {
  await browser.close();
  await site.close();
  await cloud.stop();
}
