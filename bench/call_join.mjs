// Joining a call through the local cloud's call stand-in against a direct peer-to-peer connection
// of the same two headless Chromium pages, in the same run: from the joining page's Join (fake
// camera and microphone, connection, publishing) to its first decoded frame of the other page's
// video. Runs inside a private network namespace (Chromium offers no loopback candidates).
import { fileURLToPath } from 'node:url';
import { insideNetns, runInNetns } from '../e2e/browser/netns.mjs';

if (!insideNetns()) process.exit(await runInNetns(process.execPath, [fileURLToPath(import.meta.url)]));

const { startCloud } = await import('../e2e/browser/harness.mjs');
const { GENERAL, callFunction, launchCallChromium, openCallPage, serveCallPage, signIn } = await import('../e2e/browser/call_standin_support.mjs');

const ROUNDS = Number(process.env.BENCH_ROUNDS || 5);
const GOAL = 3;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const cloud = await startCloud();
const site = await serveCallPage();
const browser = await launchCallChromium();
try {
  const demo = await signIn(cloud.url, 'demo@vexlor.local');
  const mate = await signIn(cloud.url, 'teammate@vexlor.local');
  const viaStandin = [];
  const direct = [];
  for (let round = 0; round < ROUNDS; round++) {
    {
      const host = await callFunction(demo, { action: 'start', channelId: GENERAL });
      const guest = await callFunction(mate, { action: 'join', channelId: GENERAL, expectedCallId: host.call.id });
      const a = await openCallPage(browser, site.origin);
      const b = await openCallPage(browser, site.origin);
      await a.page.evaluate(([u, t]) => window.callPage.join(u, t), [host.livekitUrl, host.token]);
      const { startedAt } = await b.page.evaluate(([u, t]) => window.callPage.join(u, t), [guest.livekitUrl, guest.token]);
      const frame = await b.page.evaluate(() => window.callPage.firstRemoteFrame());
      viaStandin.push(frame.at - startedAt);
      await callFunction(demo, { action: 'end', callId: host.call.id });
      await a.context.close();
      await b.context.close();
    }
    {
      const a = await openCallPage(browser, site.origin);
      const b = await openCallPage(browser, site.origin);
      await a.page.evaluate(() => window.callPage.directStart());
      const startedAt = await b.page.evaluate(() => window.callPage.directStart());
      const offer = await b.page.evaluate(() => window.callPage.directOffer());
      const answer = await a.page.evaluate((o) => window.callPage.directAnswer(o), offer);
      await b.page.evaluate((x) => window.callPage.directAccept(x), answer);
      const frame = await b.page.evaluate(() => window.callPage.firstRemoteFrame());
      direct.push(frame.at - startedAt);
      await a.context.close();
      await b.context.close();
    }
  }
  const s = median(viaStandin);
  const d = median(direct);
  console.log(`join to first remote video frame (${ROUNDS} rounds): through the stand-in median ${s.toFixed(0)} ms | direct peer-to-peer median ${d.toFixed(0)} ms | ratio ${(s / d).toFixed(2)}x (goal <= ${GOAL}x)`);
} finally {
  await browser.close();
  await site.close();
  await cloud.stop();
}
