#!/usr/bin/env bash
# Browser test of the agent drawer as a new user would try it: Ctrl+I opens
# it, a suggestion fills the composer, a message to the managed agent (the
# local cloud's stand-in) answers over the session's private channel, a reply
# continues, Stop interrupts, Escape closes. The built page runs against the
# local cloud in Debian's Chromium driven by playwright-core; screenshots of
# the drawer in English and Japanese go to test-artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p test-artifacts
exec node --test e2e/browser/agents.test.mjs
