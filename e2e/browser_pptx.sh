#!/usr/bin/env bash
# Browser test of the slide renderer: every slide of the fixture deck drawn in
# Debian's Chromium; screenshots go to test-artifacts/pptx/.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p test-artifacts
exec node --test e2e/browser/pptx.test.mjs
