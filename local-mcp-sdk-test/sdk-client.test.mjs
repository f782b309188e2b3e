// The official MCP TypeScript client against the loopback endpoint: connect
// with the bearer header, list the tools, call all six, close.
// Usage: node sdk-client.test.mjs PATH_TO_mcp_test_server

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

const serverPath = process.argv[2];
if (!serverPath) {
  console.error('usage: node sdk-client.test.mjs PATH_TO_mcp_test_server');
  process.exit(2);
}

const appData = mkdtempSync(join(tmpdir(), 'vexlor-mcp-sdk-'));
const vaultDir = join(appData, 'vaults', 'notes');
mkdirSync(join(vaultDir, 'docs'), { recursive: true });
execFileSync('git', ['init', '-q', '-b', 'main', vaultDir]);
writeFileSync(join(vaultDir, 'docs', 'intro.md'), '# Intro\n');

const server = spawn(serverPath, [appData], { stdio: ['pipe', 'pipe', 'inherit'] });
const lines = createInterface({ input: server.stdout });
const events = [];
const info = await new Promise((resolve, reject) => {
  server.once('exit', (code) => reject(new Error(`server exited with ${code}`)));
  lines.on('line', (line) => {
    const message = JSON.parse(line);
    if ('port' in message) resolve(message);
    else events.push(message);
  });
});

let failed = false;
try {
  const transport = new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${info.port}/mcp`), {
    requestInit: { headers: { Authorization: `Bearer ${info.token}` } },
  });
  const client = new Client({ name: 'vexlor-sdk-test', version: '1.0.0' });
  await client.connect(transport);
  assert.deepEqual(client.getServerVersion(), { name: 'vexlor-local', version: '0.7.1' });
  assert.match(client.getInstructions(), /^Local tools for the Vexlor desktop app/);

  const { tools } = await client.listTools();
  assert.deepEqual(
    tools.map((t) => t.name),
    ['list_local_docs', 'list_local_vaults', 'open_in_app', 'read_local_doc', 'reveal_in_finder', 'write_local_doc'],
  );

  const text = (result) => {
    assert.equal(result.isError, false, JSON.stringify(result));
    assert.equal(result.content.length, 1);
    return result.content[0].text;
  };

  assert.equal(
    text(await client.callTool({ name: 'write_local_doc', arguments: { vault: 'notes', path: 'docs/new/page.md', markdown: 'héllo\r\n' } })),
    'written',
  );
  assert.equal(readFileSync(join(vaultDir, 'docs/new/page.md'), 'utf8'), 'héllo\r\n');
  assert.equal(text(await client.callTool({ name: 'read_local_doc', arguments: { vault: 'notes', path: 'docs/new/page.md' } })), 'héllo\r\n');

  const docs = await client.callTool({ name: 'list_local_docs', arguments: { vault: 'notes' } });
  assert.deepEqual(docs.structuredContent, { paths: ['docs/intro.md', 'docs/new/page.md'] });
  assert.deepEqual(JSON.parse(text(docs)), docs.structuredContent);

  const vaults = await client.callTool({ name: 'list_local_vaults', arguments: {} });
  assert.equal(vaults.structuredContent.vaults.length, 1);
  assert.equal(vaults.structuredContent.vaults[0].name, 'notes');
  assert.deepEqual(JSON.parse(text(vaults)), vaults.structuredContent);

  assert.equal(text(await client.callTool({ name: 'reveal_in_finder', arguments: { vault: 'notes' } })), 'revealed');
  assert.equal(text(await client.callTool({ name: 'open_in_app', arguments: { vault: 'notes', path: 'docs/intro.md' } })), 'opened');

  const bad = await client.callTool({ name: 'read_local_doc', arguments: { vault: 'notes' } });
  assert.equal(bad.isError, true);
  assert.equal(bad.content[0].text, 'failed to deserialize parameters: missing field `path`');
  await assert.rejects(client.callTool({ name: 'read_local_doc', arguments: { vault: 'ghost', path: 'a.md' } }), /vault not found: ghost/);
  await client.ping();

  await transport.terminateSession();
  await client.close();

  // The event line is written before the tool answers.
  assert.deepEqual(events, [{ event: 'local-mcp:open', payload: { vault: 'notes', path: 'docs/intro.md' } }]);
  console.log('official MCP client: connected, listed and called all six tools');
} catch (error) {
  failed = true;
  console.error(error);
} finally {
  server.stdin.end();
  await new Promise((resolve) => server.once('exit', resolve));
  rmSync(appData, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
