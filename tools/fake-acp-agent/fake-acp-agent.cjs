#!/usr/bin/env node
// A stand-in Agent Client Protocol agent for the native tests and benchmarks.
// It speaks JSON-RPC 2.0, one message per line, on its standard streams and
// needs no network and no packages. What it does is driven by a JSON script
// named by FAKE_ACP_SCRIPT; FAKE_ACP_LOG names a file where it records its
// argv, folder and environment, then every line it receives, one JSON object
// a line ({"start": …}, {"recv": "<line>"}).
//
// Script members (all optional):
//   initialize: { http: bool (default true), authMethods: [...], error: {code,message,data} }
//   requireAuth: bool             the first session/new fails with -32000 until authenticated
//   authError: {code,message,data}
//   newSessionError: {code,message,data}
//   configOptions: [...]          reported by session/new (absent: none)
//   setConfigError: {code,message,data}   every session/set_config_option fails so
//   turns: [turn, ...]            one per session/prompt, in order (the last repeats)
//   crashOn: "initialize" | "session/new" | "session/prompt"  with crashStderr, crashCode
//   output: "lines" | "split" | "coalesce"   how messages are written
// A turn: { steps: [step, ...], stopReason: "end_turn", onCancel: "honour" | "ignore" }
// Steps:
//   { update: {...} }                       one session/update
//   { chunks: N, text: "x" }                N agent_message_chunk updates
//   { permission: {toolCall, options} }     asks and waits for the answer
//   { permissions: [req, req] }             asks both at once and waits for both
//   { call: {method, params} }              any other request to the client
//   { mcpTool: {server, name, arguments, call} }
//                                           asks permission for the MCP tool as Claude Code names
//                                           it ("mcp__{server}__{name}", the arguments as raw
//                                           input); when allowed and `call` is true, calls it on
//                                           that server of session/new over HTTP. An argument
//                                           "$promptSessionId" stands for the id after "sessionId "
//                                           in the prompt.
//   { spawnIdle: true }                     starts a long-lived child process and logs its pid
//   { waitCancel: true }                    waits for session/cancel
//   { sleep: ms }
//   { crash: { stderr: "...", code: 1 } }
'use strict';

const fs = require('fs');

const script = process.env.FAKE_ACP_SCRIPT ? JSON.parse(fs.readFileSync(process.env.FAKE_ACP_SCRIPT, 'utf8')) : {};
const logPath = process.env.FAKE_ACP_LOG;
const log = (obj) => {
  if (logPath) fs.appendFileSync(logPath, JSON.stringify(obj) + '\n');
};
log({ start: { argv: process.argv.slice(2), cwd: process.cwd(), env: process.env } });

// ---- output -------------------------------------------------------------
const output = script.output || 'lines';
let coalesced = [];
let flushScheduled = false;
let splitChain = Promise.resolve();
function writeRaw(text) {
  return process.stdout.write(text);
}
function send(message) {
  const line = JSON.stringify(message) + '\n';
  if (output === 'split') {
    // Each message in two writes with a pause between, messages kept whole and in order.
    const cut = Math.max(1, Math.floor(line.length / 2));
    splitChain = splitChain.then(
      () =>
        new Promise((resolve) => {
          writeRaw(line.slice(0, cut));
          setTimeout(() => resolve(writeRaw(line.slice(cut))), 2);
        }),
    );
    return true;
  }
  if (output === 'coalesce') {
    coalesced.push(line);
    if (!flushScheduled) {
      flushScheduled = true;
      setTimeout(() => {
        flushScheduled = false;
        const all = coalesced.join('');
        coalesced = [];
        writeRaw(all);
      }, 5);
    }
    return true;
  }
  return writeRaw(line);
}
function drain() {
  return new Promise((resolve) => process.stdout.once('drain', resolve));
}

// ---- requests to the client -------------------------------------------------
let nextId = 1000;
const waiting = new Map();
function request(method, params) {
  const id = nextId++;
  send({ jsonrpc: '2.0', id, method, params });
  return new Promise((resolve) => waiting.set(id, resolve));
}
const respond = (id, result) => send({ jsonrpc: '2.0', id, result });
const respondError = (id, error) => send({ jsonrpc: '2.0', id, error });
const notify = (method, params) => send({ jsonrpc: '2.0', method, params });

// ---- state -----------------------------------------------------------------
let authenticated = false;
let sessionId = null;
let configOptions = script.configOptions === undefined ? undefined : JSON.parse(JSON.stringify(script.configOptions));
let turnIndex = 0;
let mcpServers = [];
let promptText = '';
let mcpCalls = 0;
let current = null; // the running turn: { id, turn, cancelled, onCancel }

function crash(stderr, code) {
  process.stderr.write(stderr || '');
  process.exit(code === undefined ? 1 : code);
}

function valueOffered(options, value) {
  return (options || []).some((o) => o.value === value || (Array.isArray(o.options) && valueOffered(o.options, value)));
}

function update(body) {
  return notify('session/update', { sessionId, update: body });
}

async function runTurn(id, turn) {
  const state = { id, turn, cancelled: false, onCancel: turn.onCancel || 'honour', wake: null };
  current = state;
  const cancelled = () => state.cancelled && state.onCancel === 'honour';
  for (const step of turn.steps || []) {
    if (cancelled()) break;
    if (step.update) {
      update(step.update);
    } else if (step.chunks) {
      for (let i = 0; i < step.chunks; i++) {
        if (cancelled()) break;
        const ok = update({ sessionUpdate: 'agent_message_chunk', content: { type: 'text', text: step.text || 'x' } });
        if (ok === false) await drain();
      }
    } else if (step.permission) {
      const answer = await request('session/request_permission', { sessionId, ...step.permission });
      log({ permissionAnswer: answer });
      if (step.then) update(step.then);
    } else if (step.permissions) {
      const answers = await Promise.all(
        step.permissions.map((p) => request('session/request_permission', { sessionId, ...p })),
      );
      log({ permissionAnswers: answers });
    } else if (step.spawnIdle) {
      const idle = require('child_process').spawn(process.execPath, ['-e', 'setTimeout(() => {}, 60000)'], {
        stdio: 'ignore',
      });
      log({ idlePid: idle.pid });
    } else if (step.mcpTool) {
      log({ mcpTool: await useMcpTool(step.mcpTool) });
    } else if (step.call) {
      log({ callAnswer: await request(step.call.method, step.call.params || {}) });
    } else if (step.waitCancel) {
      if (!state.cancelled) await new Promise((resolve) => (state.wake = resolve));
    } else if (step.sleep) {
      await new Promise((resolve) => setTimeout(resolve, step.sleep));
    } else if (step.crash) {
      crash(step.crash.stderr, step.crash.code);
    }
  }
  if (state.cancelled && state.onCancel === 'ignore') return; // never answers
  current = null;
  respond(id, { stopReason: cancelled() ? 'cancelled' : turn.stopReason || 'end_turn' });
}

async function useMcpTool({ server, name, arguments: args = {}, call = false }) {
  const promptSessionId = /sessionId (\S+)/.exec(promptText)?.[1] ?? null;
  const input = Object.fromEntries(
    Object.entries(args).map(([key, value]) => [key, value === '$promptSessionId' ? promptSessionId : value]),
  );
  mcpCalls += 1;
  const options = [
    { optionId: 'allow', name: 'Allow', kind: 'allow_once' },
    { optionId: 'reject', name: 'Reject', kind: 'reject_once' },
  ];
  const answer = await request('session/request_permission', {
    sessionId,
    toolCall: {
      toolCallId: `mcp-${mcpCalls}`,
      title: `${server}: ${name}`,
      rawInput: input,
      _meta: { claudeCode: { toolName: `mcp__${server}__${name}` } },
    },
    options,
  });
  const allowed = answer?.outcome?.outcome === 'selected' && answer.outcome.optionId === 'allow';
  if (!allowed || !call) return { name, arguments: input, allowed };
  const target = mcpServers.find((s) => s.name === server);
  if (!target) return { name, arguments: input, allowed, error: 'no such server' };
  const headers = { 'content-type': 'application/json', accept: 'application/json, text/event-stream' };
  for (const header of target.headers || []) headers[header.name.toLowerCase()] = header.value;
  const response = await fetch(target.url, {
    method: 'POST',
    headers,
    body: JSON.stringify({ jsonrpc: '2.0', id: mcpCalls, method: 'tools/call', params: { name, arguments: input } }),
  });
  const text = await response.text();
  let result;
  try {
    result = JSON.parse(text).result;
  } catch {
    result = { status: response.status, text };
  }
  return { name, arguments: input, allowed, result };
}

function handleRequest(msg) {
  const { id, method, params } = msg;
  if (script.crashOn === method) crash(script.crashStderr, script.crashCode);
  switch (method) {
    case 'initialize': {
      const init = script.initialize || {};
      if (init.error) return respondError(id, init.error);
      return respond(id, {
        protocolVersion: 1,
        agentCapabilities: { loadSession: false, mcpCapabilities: { http: init.http !== false, sse: false } },
        authMethods: init.authMethods || [],
      });
    }
    case 'authenticate':
      if (script.authError) return respondError(id, script.authError);
      authenticated = true;
      return respond(id, {});
    case 'session/new': {
      if (script.newSessionError) return respondError(id, script.newSessionError);
      if (script.requireAuth && !authenticated) {
        return respondError(id, { code: -32000, message: 'Authentication required' });
      }
      sessionId = 'sess-1';
      mcpServers = params.mcpServers || [];
      const result = { sessionId };
      if (configOptions !== undefined) result.configOptions = configOptions;
      return respond(id, result);
    }
    case 'session/set_config_option': {
      if (script.setConfigError) return respondError(id, script.setConfigError);
      const option = (configOptions || []).find((o) => o.id === params.configId);
      if (!option) return respondError(id, { code: -32602, message: 'Invalid params', data: { configId: params.configId } });
      if (!valueOffered(option.options, params.value)) {
        return respondError(id, { code: -32602, message: `unknown value ${params.value}` });
      }
      option.currentValue = params.value;
      return respond(id, { configOptions });
    }
    case 'session/prompt': {
      const turns = script.turns || [{}];
      const turn = turns[Math.min(turnIndex, turns.length - 1)];
      promptText = (params.prompt || []).map((block) => block.text || '').join('');
      turnIndex++;
      runTurn(id, turn);
      return undefined;
    }
    default:
      return respondError(id, { code: -32601, message: 'Method not found', data: method });
  }
}

function handle(line) {
  let msg;
  try {
    msg = JSON.parse(line);
  } catch {
    return;
  }
  if (msg.method && msg.id !== undefined) return handleRequest(msg);
  if (msg.method) {
    if (msg.method === 'session/cancel' && current) {
      current.cancelled = true;
      if (current.wake) current.wake();
    }
    return undefined;
  }
  const resolve = waiting.get(msg.id);
  if (resolve) {
    waiting.delete(msg.id);
    resolve(msg.result !== undefined ? msg.result : { error: msg.error });
  }
  return undefined;
}

let pending = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (data) => {
  pending += data;
  let nl;
  while ((nl = pending.indexOf('\n')) >= 0) {
    const line = pending.slice(0, nl);
    pending = pending.slice(nl + 1);
    log({ recv: line });
    handle(line);
  }
});
process.stdin.on('end', () => process.exit(0));
