#!/usr/bin/env bash
# Browser test of the Agents page as a new user would try it: the built page
# against the local cloud's demo schedules, its desktop bridge a real
# build/vexlor-cmd with the fake ACP agent behind `npx`, so that a local
# schedule's run is claimed, run and settled on this device. Screenshots go
# to test-artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=${VEXLOR_CMD:-build/vexlor-cmd}
if [[ ! -x "$BIN" ]]; then
  echo "vexlor-cmd is not built ($BIN)"
  exit 1
fi
mkdir -p test-artifacts
exec node --test e2e/browser/agent-schedules.test.mjs
