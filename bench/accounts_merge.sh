#!/usr/bin/env bash
# The workspace switcher's merge of many accounts' lists against a plain concatenation.
set -euo pipefail
cd "$(dirname "$0")/.."
exec local-cloud/node_modules/.bin/tsx bench/accounts/merge.ts
