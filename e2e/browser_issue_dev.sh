#!/usr/bin/env bash
# Browser test of an issue's development panel: linking a pull request from
# the picker and reviewing one (files, patch, comment), the built page against
# the local cloud's demo data in Debian's Chromium driven by playwright-core.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p test-artifacts
exec node --test e2e/browser/issue-dev.test.mjs
