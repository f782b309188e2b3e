#!/usr/bin/env bash
# Browser test of meeting notes as people would take them: Debian's Chromium
# with a fake microphone playing espeak-ng speech records into the local
# cloud, whose pocketsphinx stand-in writes the transcript and minutes; kept
# recordings survive a refused upload and a reload; the desktop shell's
# meeting prompt is played by the test. Screenshots go to test-artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p test-artifacts
exec node --test e2e/browser/meetings.test.mjs
