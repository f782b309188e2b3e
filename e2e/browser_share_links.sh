#!/usr/bin/env bash
# Browser test of share links, hotkeys and quick open: the built page against
# the local cloud's loopback server, with a desktop bridge delivering deep
# links, in Debian's Chromium driven by playwright-core.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p test-artifacts
exec node --test e2e/browser/share-links.test.mjs
