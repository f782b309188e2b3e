#!/usr/bin/env bash
# Browser test of the registry through which the feature areas reach the
# shell: a fixture composition root built with the app's configuration,
# against the local cloud, in Debian's Chromium.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p test-artifacts
exec node --test e2e/browser/composition.test.mjs
