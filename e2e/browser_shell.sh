#!/usr/bin/env bash
# Browser test of the application shell: the built page against the local
# cloud's loopback server with its demo data, in Debian's Chromium driven by
# playwright-core; screenshots of both locales go to test-artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p test-artifacts
exec node --test e2e/browser/shell.test.mjs
