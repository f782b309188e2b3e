#!/usr/bin/env bash
# Browser test of projects, project and workspace settings, and plan and
# billing as people would use them: create a project with its documentation
# repository, meet the free plan's project limit, rename, change settings, add
# a status, delete; change a member's role; upgrade through the payment
# stand-in inside a shell played by an injected bridge and in a plain browser.
# The built page runs against the local cloud in Debian's Chromium driven by
# playwright-core; screenshots (both locales) go to test-artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p test-artifacts
exec node --test e2e/browser/projects.test.mjs
