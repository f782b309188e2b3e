#!/usr/bin/env bash
# The meeting transcription stand-in against real time, and finalize against a plain REST update.
set -euo pipefail
cd "$(dirname "$0")/../local-cloud"
exec npx tsx bench/meeting-transcribe.ts
