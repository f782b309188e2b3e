#!/usr/bin/env bash
# Browser test of an unattended auto-run of a queued local session: the built
# page against the local cloud with a real build/vexlor-cmd as its desktop
# bridge and the fake ACP agent behind `npx`, which claims and completes the
# session through the cloud's MCP endpoint.
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=${VEXLOR_CMD:-build/vexlor-cmd}
if [[ ! -x "$BIN" ]]; then
  echo "vexlor-cmd is not built ($BIN)"
  exit 1
fi
mkdir -p test-artifacts
exec node --test e2e/browser/queued-auto-run.test.mjs
