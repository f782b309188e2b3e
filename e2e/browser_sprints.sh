#!/usr/bin/env bash
# Browser test of the sprints page: planning lanes, a new sprint, completing the
# running sprint with its rollover, starting the next one and a completed
# sprint's report, against the local cloud's demo data in Debian's Chromium.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p test-artifacts
exec node --test e2e/browser/sprints.test.mjs
