#!/usr/bin/env bash
# The local cloud's project insert with the plan's limit check against a plain insert of the same row.
set -euo pipefail
cd "$(dirname "$0")/../local-cloud"
exec npx tsx bench/create_project.ts
