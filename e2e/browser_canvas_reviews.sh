#!/usr/bin/env bash
# Browser test of the canvas page's reviews: import, Git history, Git
# conflicts and the old-session review, in a test build against the local
# cloud's loopback server and Debian's Chromium driven by playwright-core;
# screenshots go to test-artifacts/canvas-reviews/.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p test-artifacts
exec node --test e2e/browser/canvas-reviews.test.mjs
