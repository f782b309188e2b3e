#!/usr/bin/env bash
# Browser test of the shared editor of cloud documents: two signed-in browser
# contexts on a test build of the page against the local cloud's loopback
# server, in Debian's Chromium driven by playwright-core.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p test-artifacts
exec node --test e2e/browser/docs-collab.test.mjs
