#!/usr/bin/env bash
# Browser test of "Plans and billing" on the Agents page while a local agent
# run is live: the built page against the local cloud with a real
# build/vexlor-cmd as its desktop bridge and the fake ACP agent behind `npx`;
# the link opens billing inside the app and the run still finishes.
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=${VEXLOR_CMD:-build/vexlor-cmd}
if [[ ! -x "$BIN" ]]; then
  echo "vexlor-cmd is not built ($BIN)"
  exit 1
fi
mkdir -p test-artifacts
exec node --test e2e/browser/agent-billing-link.test.mjs
