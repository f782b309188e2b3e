#!/usr/bin/env bash
# Browser test of the messages pages: the built page against the local cloud's
# loopback server with its demo data, in Debian's Chromium driven by
# playwright-core, with the demo user and the teammate side by side.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p test-artifacts
exec node --test e2e/browser/messages.test.mjs
