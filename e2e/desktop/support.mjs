// What the desktop suites share: waiting on ports and conditions, process groups, and the app's
// pages through WebKit's remote inspector.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { createConnection } from 'node:net';
import WebSocket from 'ws';

export const PAGE_WAIT_MS = 90_000;

export const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export function portAnswers(port) {
  return new Promise((resolve) => {
    const socket = createConnection({ host: '127.0.0.1', port });
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
}

/** Calls `probe` until it answers something other than undefined/false/null, or fails with `what`. */
export async function until(what, probe, timeoutMs = PAGE_WAIT_MS) {
  const deadline = Date.now() + timeoutMs;
  let last;
  while (Date.now() < deadline) {
    try {
      last = await probe();
      if (last !== undefined && last !== false && last !== null) return last;
    } catch (error) {
      last = error;
    }
    await pause(250);
  }
  throw new Error(`${what}: not within ${timeoutMs} ms (last: ${last instanceof Error ? last.message : JSON.stringify(last)})`);
}

/** A process in a group of its own, ended with the whole group. */
export function startGroup(command, args, options) {
  const child = spawn(command, args, { detached: true, ...options });
  const exited = once(child, 'exit');
  return {
    child,
    exited,
    /** SIGTERM to the group; SIGKILL when it has not ended within `graceMs`. */
    async stop(graceMs = 20_000) {
      if (child.exitCode !== null || child.signalCode !== null) return;
      const signal = (name) => { try { process.kill(-child.pid, name); } catch { /* already gone */ } };
      signal('SIGTERM');
      const timer = setTimeout(() => signal('SIGKILL'), graceMs);
      await exited;
      clearTimeout(timer);
    },
  };
}

/** The inspector's listing: one socket path per inspectable page, with the page's address. */
export async function listPages(port) {
  const html = await (await fetch(`http://127.0.0.1:${port}/`)).text();
  return html.split('<tr>').flatMap((row) => {
    const socket = /socket\/\d+\/\d+\/WebPage/.exec(row)?.[0];
    const url = /vexlor-app:\/\/localhost\/[^\s<"]*/.exec(row)?.[0];
    return socket && url ? [{ socket, url }] : [];
  });
}

/**
 * A page of the app through WebKit's remote inspector, chosen by its address (the first app page
 * when no test is given): `evaluate(expr)` answers the value of a script expression in that page.
 */
export async function connectInspector(port, matches = () => true) {
  const socket = await until('the inspector lists the page', async () => (await listPages(port)).find((p) => matches(p.url))?.socket);
  const ws = new WebSocket(`ws://127.0.0.1:${port}/${socket}`);
  const pending = new Map();
  let targetId;
  let nextId = 1;
  const targetReady = new Promise((resolve) => {
    ws.on('message', (data) => {
      const message = JSON.parse(String(data));
      if (message.method === 'Target.targetCreated' && message.params.targetInfo.type === 'page') {
        targetId = message.params.targetInfo.targetId;
        resolve();
      } else if (message.method === 'Target.dispatchMessageFromTarget') {
        const inner = JSON.parse(message.params.message);
        pending.get(inner.id)?.(inner);
        pending.delete(inner.id);
      }
    });
  });
  await once(ws, 'open');
  await targetReady;
  const evaluate = (expression) => new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, (reply) => {
      if (reply.error) return reject(new Error(reply.error.message));
      if (reply.result.wasThrown) return reject(new Error(reply.result.result.description ?? 'script error'));
      resolve(reply.result.result.value);
    });
    ws.send(JSON.stringify({
      id: nextId++,
      method: 'Target.sendMessageToTarget',
      params: { targetId, message: JSON.stringify({ id, method: 'Runtime.evaluate', params: { expression, returnByValue: true } }) },
    }));
  });
  return { evaluate, close: () => ws.close() };
}
