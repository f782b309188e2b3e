#!/usr/bin/env bash
# Browser test of the documents page on the desktop path: the built page with
# its desktop bridge a real build/vexlor-cmd, the docs vault cloned from the
# local cloud's git host (bare repositories standing in for GitHub).
# Screenshots go to test-artifacts/docs-desktop/.
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=${VEXLOR_CMD:-build/vexlor-cmd}
if [[ ! -x "$BIN" ]]; then
  echo "vexlor-cmd is not built ($BIN)"
  exit 1
fi
mkdir -p test-artifacts
exec node --test e2e/browser/docs-desktop.test.mjs
