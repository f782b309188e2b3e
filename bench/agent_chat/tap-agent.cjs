#!/usr/bin/env node
// Stands between the command driver and the fake ACP agent: passes both streams through unchanged
// and records, for every message chunk the agent writes, the wall-clock time it left the agent
// (one JSON line { text, at } in TAP_LOG).
'use strict';
const { spawn } = require('child_process');
const fs = require('fs');

const [agent, ...args] = process.argv.slice(2);
const child = spawn(process.execPath, [agent, ...args], { stdio: ['pipe', 'pipe', 'inherit'] });
const log = fs.openSync(process.env.TAP_LOG, 'a');
process.stdin.pipe(child.stdin);
let pending = '';
child.stdout.on('data', (data) => {
  const at = performance.timeOrigin + performance.now();
  pending += data.toString('utf8');
  let newline;
  while ((newline = pending.indexOf('\n')) >= 0) {
    const line = pending.slice(0, newline);
    pending = pending.slice(newline + 1);
    if (line.includes('agent_message_chunk')) {
      try {
        const text = JSON.parse(line).params.update.content.text;
        fs.writeSync(log, JSON.stringify({ text, at }) + '\n');
      } catch {
        // not a chunk after all
      }
    }
  }
  process.stdout.write(data);
});
child.on('exit', (code) => process.exit(code ?? 0));
