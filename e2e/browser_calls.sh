#!/usr/bin/env bash
# Browser test of video calls as people would hold them: the built page
# against the local cloud and its call service stand-in, two people in
# Debian's Chromium with fake camera and microphone start, join, see and hear
# each other, leave and end a meeting whose AI minutes land in the channel's
# meeting records. Chromium offers no loopback ICE candidates, so the test
# runs inside a private network namespace it makes itself (loopback plus a
# veth pair on 198.18.0.0/15); no traffic leaves it. Screenshots go to
# test-artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p test-artifacts
exec node e2e/browser/netns.mjs -- node --test --test-concurrency=1 e2e/browser/calls.test.mjs
