#!/usr/bin/env bash
# The local cloud's issue list read: 10,000 issues with their embeds against the bare select.
set -euo pipefail
cd "$(dirname "$0")/../local-cloud"
exec npx tsx bench/work_reads.ts
