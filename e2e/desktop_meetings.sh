#!/usr/bin/env bash
# Meeting notes in the real desktop app: the release build with the web view's generated test
# microphone records 3 s into the local cloud and the note becomes ready (see
# e2e/desktop/meetings.test.mjs). Screenshots go to test-artifacts/.
exec "$(dirname "$0")/desktop/session.sh" e2e/desktop/meetings.test.mjs
