#!/usr/bin/env bash
# Call windows of the real desktop app, in a private network namespace: one window per channel's
# call, and the lobby of this web view (which has no WebRTC) handing the call to the system browser
# (see e2e/desktop/calls.test.mjs). Screenshots go to test-artifacts/.
exec "$(dirname "$0")/desktop/session.sh" --private-net e2e/desktop/calls.test.mjs
