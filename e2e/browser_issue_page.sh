#!/usr/bin/env bash
# Browser test of the issue page: title and description edits, an offline
# status change kept in the work outbox across a reload, the backlog-sprint
# refusal, a comment with a mention and an image, reactions, a sub-issue, a
# branch, a draft linked to a repository, a comment link, and an image of
# another host that must be loaded without credentials. The built page
# against the local cloud's demo data, in Debian's Chromium driven by
# playwright-core; screenshots go to test-artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p test-artifacts
exec node --test e2e/browser/issue-page.test.mjs
