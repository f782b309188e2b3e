#!/usr/bin/env bash
# Browser test of the documents page: a test build against the local cloud's
# loopback server, in Debian's Chromium driven by playwright-core; screenshots
# go to test-artifacts/docs-page/.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p test-artifacts
exec node --test e2e/browser/docs-page.test.mjs
