#!/usr/bin/env bash
# Browser test of the issue list, its filters and saved views, the board with
# its drag lanes and ranks, quick add and the new-issue dialog: the built page
# against the local cloud's demo data, in Debian's Chromium driven by
# playwright-core.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p test-artifacts
exec node --test e2e/browser/issues.test.mjs
