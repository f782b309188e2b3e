#!/usr/bin/env bash
# Browser test of sheets and file previews: the app's build against the local
# cloud's loopback server and demo data, in Debian's Chromium driven by
# playwright-core; screenshots go to test-artifacts/sheets/.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p test-artifacts
exec node --test e2e/browser/sheets.test.mjs
