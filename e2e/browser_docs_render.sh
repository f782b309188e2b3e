#!/usr/bin/env bash
# Browser test of rendered documents: a test build of the page against the
# local cloud's loopback server, in Debian's Chromium driven by
# playwright-core; screenshots go to test-artifacts/docs-render/.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p test-artifacts
exec node --test e2e/browser/docs-render.test.mjs
