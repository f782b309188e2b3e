#!/usr/bin/env bash
# The desktop shell end to end, under Xvfb with a session bus and a window
# manager: the test build of the app (fixture page + test commands) answers a
# page's commands and streams a channel, takes a second launch's link, keeps
# localStorage across a restart; the real app shows the built front end.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
for bin in build/vexlor-desktop build/vexlor-desktop-test; do
  [[ -x $bin ]] || { echo "desktop_shell: $bin is not built"; exit 1; }
done
mkdir -p test-artifacts
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/inner.sh" <<'INNER'
#!/usr/bin/env bash
set -uo pipefail
root=$1 work=$2
cd "$root"
export HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_CONFIG_HOME=$work/home/config XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 NO_AT_BRIDGE=1
openbox >/dev/null 2>&1 &
wm=$!
failures=0
check() { if eval "$2"; then echo "ok   $1"; else echo "FAIL $1"; failures=$((failures + 1)); fi; }
wait_for() {  # file pattern seconds
  local i
  for ((i = 0; i < $3 * 10; i++)); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}
line() { grep "^E2E $2 " "$1" | head -1 | cut -d' ' -f3-; }

# First run of the test build.
build/vexlor-desktop-test >"$work/out1" 2>"$work/err1" &
app=$!
check "the page reports ready" 'wait_for "$work/out1" "^E2E ready" 30'
check "window label" '[[ $(line "$work/out1" label) == "\"main\"" ]]'
check "command reply" '[[ $(line "$work/out1" echo) == "{\"a\":1,\"text\":\"grüße\"}" ]]'
check "a long reply text arrives unchanged" \
  '[[ $(line "$work/out1" long-echo) == "{\"same\":true,\"length\":104000,\"short\":\"short\"}" ]]'
check "unknown command" '[[ $(line "$work/out1" not-found) == "\"Command no_such_command not found\"" ]]'
check "10,000 ordered channel messages" \
  '[[ $(line "$work/out1" channel) == "{\"answer\":10000,\"count\":10000,\"ordered\":true}" ]]'
check "fresh storage is empty" '[[ $(line "$work/out1" storage) == "null" ]]'
check "facilities: a call window is created, found and closed; ungranted commands are refused" \
  '[[ $(line "$work/out1" facilities) == "{\"created\":[\"created\",\"call-e2e\"],\"windows\":[\"main\",\"call-e2e\"],\"refused\":\"Command plugin:window|close not allowed by ACL\",\"notifications\":true,\"webNotification\":\"granted\",\"after\":[\"main\"]}" ]]'
link='vexlor://auth/callback?code=abc&state=x%20y'
build/vexlor-desktop-test "$link" >"$work/out2" 2>&1
rc=$?
check "second launch exits 0" '[[ $rc -eq 0 ]]'
check "the first instance receives exactly that link" 'wait_for "$work/out1" "^E2E deep-link" 10 &&
  [[ $(grep -c "^E2E deep-link" "$work/out1") -eq 1 && $(line "$work/out1" deep-link) == "[\"$link\"]" ]]'
check "the deep-link handler is installed" \
  'grep -q "MimeType=x-scheme-handler/vexlor;" "$XDG_DATA_HOME/applications/com.vexlor.desktop.desktop"'
import -window root test-artifacts/desktop-shell-fixture.png
sleep 1  # let the web process write its storage
kill -TERM $app
wait $app
rc=$?
check "SIGTERM ends the app with 0" '[[ $rc -eq 0 ]]'

# Second run: localStorage survived.
build/vexlor-desktop-test >"$work/out3" 2>"$work/err3" &
app=$!
check "the restarted page reports ready" 'wait_for "$work/out3" "^E2E ready" 30'
check "localStorage survives a restart" '[[ $(line "$work/out3" storage) == "\"1\"" ]]'
kill -TERM $app
wait $app

# The real app with the built front end.
build/vexlor-desktop >"$work/out4" 2>"$work/err4" &
app=$!
# The page area (below the title bar) must show something besides its
# background: looked at once a second until it does (a loaded machine may
# take a while to start the web view), for at most a minute.
colours=0
for _ in $(seq 1 60); do
  sleep 1
  import -window root test-artifacts/desktop-shell-app.png
  colours=$(convert test-artifacts/desktop-shell-app.png -crop 1600x900+0+22 +repage -format '%k' info:)
  [[ $colours -gt 2 ]] && break
done
check "the real app's page is not blank ($colours colours)" '[[ $colours -gt 2 ]]'
check "the real app is running" 'kill -0 $app'
check "no setup failure" '! grep -q "Failed to setup app" "$work/err4"'
build/vexlor-desktop "vexlor://open/issue/1" >/dev/null 2>&1
rc=$?
check "a second launch of the real app exits 0" '[[ $rc -eq 0 ]]'
kill -TERM $app
wait $app
rc=$?
check "the real app ends with 0" '[[ $rc -eq 0 ]]'
kill $wm 2>/dev/null
if ((failures > 0)); then
  for f in "$work"/err*; do echo "--- $f"; tail -20 "$f"; done
fi
exit $((failures > 0))
INNER
chmod +x "$work/inner.sh"
timeout 300 xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$work/inner.sh" "$root" "$work"
