#!/usr/bin/env bash
# Browser test of native flows: the built page in Debian's Chromium (driven by
# playwright-core) with the desktop shell's bridge object, its commands
# answered by a long-lived build/vexlor-cmd against real git repositories.
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=${VEXLOR_CMD:-build/vexlor-cmd}
if [[ ! -x "$BIN" ]]; then
  echo "vexlor-cmd is not built ($BIN)"
  exit 1
fi
[[ "${VEXLOR_DIST_BUILT:-}" == 1 ]] || npm run build
mkdir -p test-artifacts
exec node --test e2e/browser/native_bridge.test.mjs
