#!/usr/bin/env bash
# Browser test of the releases and security pages and of the links between
# issues: the built page against the local cloud's demo data, in Debian's
# Chromium driven by playwright-core; screenshots go to test-artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p test-artifacts
exec node --test e2e/browser/work-links.test.mjs
