#!/usr/bin/env bash
# Browser tests of planning against the local cloud's demo data in Debian's
# Chromium: the sprints page (lanes, a new sprint, completion with rollover,
# start, reports) and the roadmap (bars moved, resized and drawn, epics
# reordered, issues moved between epics, dependencies drawn and removed,
# milestones dragged).
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p test-artifacts
exec node --test --test-concurrency=1 e2e/browser/sprints.test.mjs e2e/browser/roadmap.test.mjs
