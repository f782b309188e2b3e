#!/usr/bin/env bash
# Browser test of the built front end: Debian's Chromium, driven by
# playwright-core, against `vite preview` of dist/ on a free loopback port.
set -euo pipefail
cd "$(dirname "$0")/.."
[[ "${VEXLOR_DIST_BUILT:-}" == 1 ]] || npm run build
mkdir -p test-artifacts
exec node --test e2e/browser/frontend.test.mjs
