#!/usr/bin/env bash
# Browser tests of My Work and the project home against the local cloud's demo
# data in Debian's Chromium: the greeting, the agents' feed and the assigned
# issues after sign-in, and the project home's counters checked against the
# issues the cloud holds.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p test-artifacts
exec node --test --test-concurrency=1 e2e/browser/work-home.test.mjs
