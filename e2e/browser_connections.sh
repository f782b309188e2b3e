#!/usr/bin/env bash
# Browser test of the connections page as a new user would try it: the built
# page against the local cloud, first in a plain browser, then with a real
# build/vexlor-cmd as its desktop bridge (Claude Code, a terminal emulator and
# the fake ACP agent as stand-ins on its PATH). Screenshots go to
# test-artifacts/connections/.
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=${VEXLOR_CMD:-build/vexlor-cmd}
if [[ ! -x "$BIN" ]]; then
  echo "vexlor-cmd is not built ($BIN)"
  exit 1
fi
mkdir -p test-artifacts/connections
exec node --test e2e/browser/connections.test.mjs
