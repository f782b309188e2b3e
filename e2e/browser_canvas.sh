#!/usr/bin/env bash
# Browser test of the canvas editor: a test build against the local cloud's
# loopback server, in Debian's Chromium driven by playwright-core; screenshots
# go to test-artifacts/canvas/.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p test-artifacts
exec node --test e2e/browser/canvas.test.mjs
