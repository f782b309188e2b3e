#!/usr/bin/env bash
# Browser test of creating a workspace from a git hosting account: the built
# page (with a GitLab client id) against the local cloud and its provider
# stand-in, in Debian's Chromium driven by playwright-core; screenshots of
# each step go to test-artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p test-artifacts
exec node --test e2e/browser/providers.test.mjs
