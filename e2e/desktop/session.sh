#!/usr/bin/env bash
# Runs one desktop test file against the real app under Xvfb with a session bus, a window manager
# and an unlocked test keyring in a throw-away home. With --private-net first, the whole session
# runs inside a private network namespace (made with `unshare --user --map-root-user --net`, no
# root needed) that has its own loopback only, so the local cloud's built-in address is this run's
# alone. Usage: e2e/desktop/session.sh [--private-net] e2e/desktop/<name>.test.mjs
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
private_net=0
if [[ ${1:-} == --private-net ]]; then
  private_net=1
  shift
fi
test_file=$1
[[ -x build/vexlor-desktop ]] || { echo "$test_file: build/vexlor-desktop is not built"; exit 1; }
mkdir -p test-artifacts
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/inner.sh" <<'INNER'
#!/usr/bin/env bash
set -uo pipefail
root=$1 work=$2 test_file=$3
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
node --test "$test_file"
rc=$?
kill $wm 2>/dev/null
exit $rc
INNER
chmod +x "$work/inner.sh"

session=(xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$work/inner.sh" "$root" "$work" "$test_file")
if ((private_net)); then
  # The command follows as the script's own arguments.
  timeout 600 unshare --user --map-root-user --net sh -c 'ip link set lo up && exec "$@"' netns "${session[@]}"
else
  timeout 600 "${session[@]}"
fi
