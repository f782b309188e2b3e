#!/usr/bin/env bash
# Browser test of members and invitations as people would use them: the owner
# invites by e-mail from the members page, a new account signs up and joins
# through the setup steps, roles change, a member leaves a workspace. The
# built page runs against the local cloud in Debian's Chromium driven by
# playwright-core; screenshots (both locales) go to test-artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p test-artifacts
exec node --test e2e/browser/members.test.mjs
