#!/usr/bin/env bash
# Browser test of several accounts on one device: the built page against the
# local cloud's loopback server with its demo users, in Debian's Chromium
# driven by playwright-core, with the desktop shell's bridge (and its
# protected storage) played by the test. Screenshots go to test-artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p test-artifacts
exec node --test e2e/browser/accounts.test.mjs
