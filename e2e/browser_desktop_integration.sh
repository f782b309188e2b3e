#!/usr/bin/env bash
# Browser test of the desktop integration as a new user would try it: the
# built page against the local cloud's demo data in Debian's Chromium, with
# the desktop shell's facilities (updater, restart, notification permission,
# window focus and badge, tray labels, application events) played by the
# test behind the page's bridge. Screenshots go to test-artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p test-artifacts
exec node --test e2e/browser/desktop-integration.test.mjs
