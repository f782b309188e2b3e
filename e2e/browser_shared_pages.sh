#!/usr/bin/env bash
# Browser test of the pages of shared items: shared canvases, Markdown
# documents and attachments, and shared saved views, in the built page
# against the local cloud's loopback server, in Debian's Chromium driven by
# playwright-core.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p test-artifacts
exec node --test e2e/browser/shared-pages.test.mjs
