#!/usr/bin/env bash
# Call windows of the real desktop app, under Xvfb with a session bus, a window manager and an
# unlocked test keyring, inside a private network namespace (made with `unshare --user
# --map-root-user --net`, no root needed) so the local cloud's built-in address is this run's
# alone: one window per channel's call, and the lobby of this web view (which has no WebRTC)
# handing the call to the system browser (see e2e/desktop/calls.test.mjs). Screenshots go to
# test-artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
[[ -x build/vexlor-desktop ]] || { echo "desktop_calls: build/vexlor-desktop is not built"; exit 1; }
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
node --test e2e/desktop/calls.test.mjs
rc=$?
kill $wm 2>/dev/null
exit $rc
INNER
chmod +x "$work/inner.sh"
# The namespace has its own loopback only; the command follows as the script's own arguments.
timeout 600 unshare --user --map-root-user --net sh -c 'ip link set lo up && exec "$@"' netns \
  xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$work/inner.sh" "$root" "$work"
