#!/usr/bin/env bash
# The local cloud's list of a project's 1,000 pending invitations against reading its 1,000 members.
set -euo pipefail
cd "$(dirname "$0")/../local-cloud"
exec npx tsx bench/invitations.ts
