#!/usr/bin/env bash
# The local cloud's reads through the row-level policies as the demo user against the same SQL as the service role.
set -euo pipefail
cd "$(dirname "$0")/../local-cloud"
exec npx tsx bench/rls.ts
