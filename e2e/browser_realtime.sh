#!/usr/bin/env bash
# Browser test of the shell's live channels: the built page against the local
# cloud's loopback server with its demo data, in Debian's Chromium driven by
# playwright-core. Wake channels per readable project, another user's change
# arriving by a wake, the catch-up of a dropped socket's gap, the current
# project's presence with the saved status, seen from a second user's page.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p test-artifacts
exec node --test e2e/browser/realtime.test.mjs
