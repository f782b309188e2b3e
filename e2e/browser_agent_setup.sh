#!/usr/bin/env bash
# Browser test of the cloud agent setup in the project settings, as a new
# user would try it: "Agent integrations" lists the demo project's code
# repository, Claude Code's Set up records a setup pull request with the local
# cloud (opened, then reused), a connector answers where to connect. The built
# page runs against the local cloud in Debian's Chromium driven by
# playwright-core; screenshots in English and Japanese go to test-artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p test-artifacts
exec node --test e2e/browser/agent-setup.test.mjs
