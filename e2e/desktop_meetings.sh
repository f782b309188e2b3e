#!/usr/bin/env bash
# Meeting notes in the real desktop app, under Xvfb with a session bus and a
# window manager and an unlocked test keyring: the release build with the web view's generated test
# microphone records 3 s into the local cloud and the note becomes ready (see
# e2e/desktop/meetings.test.mjs). Screenshots go to test-artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
[[ -x build/vexlor-desktop ]] || { echo "desktop_meetings: build/vexlor-desktop is not built"; exit 1; }
mkdir -p test-artifacts
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/inner.sh" <<'INNER'
#!/usr/bin/env bash
set -uo pipefail
root=$1 work=$2
cd "$root"
export HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_CONFIG_HOME=$work/home/config XDG_CACHE_HOME=$work/home/cache
export XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 NO_AT_BRIDGE=1
# The app keeps the session in the secret service: a login keyring of this
# throw-away home, unlocked with a test password.
printf '%s' vexlor-test-password | gnome-keyring-daemon --unlock --components=secrets >/dev/null
openbox >/dev/null 2>&1 &
wm=$!
node --test e2e/desktop/meetings.test.mjs
rc=$?
kill $wm 2>/dev/null
exit $rc
INNER
chmod +x "$work/inner.sh"
timeout 600 xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$work/inner.sh" "$root" "$work"
