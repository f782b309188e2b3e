#!/usr/bin/env bash
# The official MCP TypeScript client against the loopback endpoint, over a
# real vault (a git repository in a temporary application-data folder).
set -euo pipefail
cd "$(dirname "$0")/.."
server=build/tests/local_mcp/mcp_test_server
if [[ ! -x "$server" ]]; then
  cmake --build build --target mcp_test_server
fi
if [[ ! -d local-mcp-sdk-test/node_modules ]]; then
  (cd local-mcp-sdk-test && npm ci --no-audit --no-fund)
fi
node local-mcp-sdk-test/sdk-client.test.mjs "$server"
