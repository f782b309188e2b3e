#!/bin/sh
# Runs a command in a private D-Bus session whose secret service is
# gnome-keyring, with a login keyring made in a throw-away home folder and
# unlocked with a test password. The user's own keyrings are never touched.
set -eu
home=$(mktemp -d "${TMPDIR:-/tmp}/vexlor-keyring-XXXXXX")
trap 'rm -rf "$home"' EXIT INT TERM
mkdir -m 700 "$home/run"
status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS \
  HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
  XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/run" \
  dbus-run-session -- sh -c '
    printf "%s" vexlor-test-password | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    exec "$@"' sh "$@" || status=$?
exit "$status"
