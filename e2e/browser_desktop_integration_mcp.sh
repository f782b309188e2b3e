#!/usr/bin/env bash
# Browser test of an agent's open request end to end: the built page's desktop
# bridge is a real build/vexlor-cmd, a Claude Code stand-in on its PATH
# records the local MCP registration, and an MCP client calls `open_in_app`
# with the recorded address and token; the page shows the document's route.
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=${VEXLOR_CMD:-build/vexlor-cmd}
if [[ ! -x "$BIN" ]]; then
  echo "vexlor-cmd is not built ($BIN)"
  exit 1
fi
mkdir -p test-artifacts
exec node --test e2e/browser/desktop-integration-mcp.test.mjs
