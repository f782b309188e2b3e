#!/usr/bin/env bash
# Browser test of the local agent chat as a new user would try it: the built
# page against the local cloud, its desktop bridge a real build/vexlor-cmd
# with the fake ACP agent behind `npx` and the local cloud's git host behind
# the demo repositories' addresses. Screenshots go to test-artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=${VEXLOR_CMD:-build/vexlor-cmd}
if [[ ! -x "$BIN" ]]; then
  echo "vexlor-cmd is not built ($BIN)"
  exit 1
fi
mkdir -p test-artifacts
exec node --test e2e/browser/agent-chat.test.mjs
