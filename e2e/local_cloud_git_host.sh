#!/usr/bin/env bash
# End-to-end: `npm run serve` in local-cloud hosts the seeded repositories and writes the git
# configuration before its port answers; with that configuration as the global one, the seeded
# owners' GitHub addresses clone from the local git host (no network) and other owners' do not move.
set -euo pipefail
cd "$(dirname "$0")/.."

work=$(mktemp -d)
serve_pgid=""
cleanup() {
  [[ -n "$serve_pgid" ]] && kill -- "-$serve_pgid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home"
printf '[user]\n\tname = Own Name\n\temail = own@example.test\n' > "$work/home/.gitconfig"
port=$(node -e "const s=require('net').createServer().listen(0,'127.0.0.1',()=>{console.log(s.address().port);s.close()})")

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
unset GIT_CONFIG_GLOBAL
setsid env VEXLOR_CLOUD_PORT="$port" VEXLOR_GIT_ROOT="$work/git" VEXLOR_GIT_CONFIG="$work/run/gitconfig" \
  bash -c 'cd local-cloud && exec npm run --silent serve' > "$work/serve.log" 2>&1 &
serve_pgid=$!

failures=0
check() {  # check "what" command...
  local what=$1
  shift
  if ! "$@"; then
    echo "FAIL: $what"
    failures=$((failures + 1))
  fi
}

up=0
for _ in $(seq 1 240); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then up=1; break; fi
  if ! kill -0 "$serve_pgid" 2>/dev/null; then break; fi
  sleep 0.25
done
if ((up == 0)); then
  echo "FAIL: the local cloud did not start"
  cat "$work/serve.log"
  exit 1
fi
check "the git configuration exists once the port answers" test -f "$work/run/gitconfig"
check "the docs repository exists once the port answers" test -f "$work/git/vexlor-demo/demo-docs.git/HEAD"
check "the code repository exists once the port answers" test -f "$work/git/vexlor-demo/demo-app.git/HEAD"

export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL="$work/run/gitconfig" GIT_TERMINAL_PROMPT=0
g() { git -c protocol.https.allow=never "$@"; }
check "the docs repository clones from its GitHub address" \
  g clone -q https://github.com/vexlor-demo/demo-docs.git "$work/docs"
check "the clone has the seeded documents" diff -r --exclude=.git local-cloud/seed-repos/vexlor-demo/demo-docs "$work/docs"
check "the user's own configuration still applies" test "$(g config --get user.name)" = "Own Name"
if [[ -d "$work/docs/.git" ]]; then
  git -C "$work/docs" remote add other https://github.com/someone-else/demo-docs.git
  check "another owner's address is not rewritten" \
    test "$(git -C "$work/docs" remote get-url other)" = https://github.com/someone-else/demo-docs.git
  check "the seeded owner's address is rewritten" \
    test "$(git -C "$work/docs" remote get-url origin)" = "file://$work/git/vexlor-demo/demo-docs.git"
fi

kill -- "-$serve_pgid" 2>/dev/null || true
serve_pgid=""
if ((failures > 0)); then
  echo "--- serve log:"
  cat "$work/serve.log"
  exit 1
fi
echo "local cloud git host: ok"
