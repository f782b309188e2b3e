#!/usr/bin/env bash
# End-to-end: build/vexlor-cmd against real git repositories. A bare
# repository stands in for the hosting provider (reached through an insteadOf
# rule of a private git configuration); each session pipes requests into the
# driver and checks the reply lines.
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=$(realpath "${VEXLOR_CMD:-build/vexlor-cmd}")
if [[ ! -x "$BIN" ]]; then
  echo "vexlor-cmd is not built ($BIN)"
  exit 1
fi

work=$(mktemp -d)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/data" TMPDIR="$work/tmp" HOME="$work/home"
# The stand-in host is a file:// URL, a transport the driver's git refuses unless allowed here.
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL="$work/gitconfig" GIT_ALLOW_PROTOCOL=https:ssh:file
mkdir -p "$TMPDIR" "$HOME" "$work/bin"
cat > "$GIT_CONFIG_GLOBAL" <<CONFIG
[user]
	name = Vexlor Test
	email = test@vexlor.invalid
[init]
	defaultBranch = main
[url "file://$work/remote/"]
	insteadOf = https://git.vexlor.invalid/
CONFIG
REAL_GIT=$(command -v git)
VAULTS="$XDG_DATA_HOME/com.vexlor.desktop/vaults"
URL=https://git.vexlor.invalid/team/notes.git

git init -q --bare "$work/remote/team/notes.git"
git clone -q "$URL" "$work/seed" 2>/dev/null
mkdir -p "$work/seed/docs"
printf '# Welcome\n' > "$work/seed/docs/welcome.md"
git -C "$work/seed" add -A
git -C "$work/seed" commit -qm "Initial notes"
git -C "$work/seed" push -q origin main

failures=0
out="$work/out.jsonl"
# Feeds one request a line to the driver; the replies land in $out.
session() {
  printf '%s\n' "$@" | PATH="$work/bin:$PATH" "$BIN" > "$out"
}
expect() {
  if ! grep -Fxq -- "$1" "$out"; then
    echo "FAIL: expected the line $1"
    echo "--- got:"
    cat "$out"
    failures=$((failures + 1))
  fi
}
check() {  # check "what" command...
  local what=$1
  shift
  if ! "$@"; then
    echo "FAIL: $what"
    failures=$((failures + 1))
  fi
}
# The value of a JSON expression over the reply with this id (node is on
# every machine that builds the front end).
reply() {
  node -e '
    const [file, id, expr] = process.argv.slice(1);
    const lines = require("fs").readFileSync(file, "utf8").trim().split("\n").map(JSON.parse);
    const r = lines.find((l) => String(l.id) === id);
    console.log(JSON.stringify(new Function("r", "return " + expr)(r)));
  ' "$out" "$1" "$2"
}

echo "--- clone, list and vault-name errors"
session \
  '{"id":1,"cmd":"clone_vault","args":{"url":"'$URL'","name":"team__notes","githubToken":null}}' \
  '{"id":2,"cmd":"clone_vault","args":{"url":"file:///etc","name":"x"}}' \
  '{"id":3,"cmd":"clone_vault","args":{"url":"'$URL'","name":"bad","githubToken":5}}' \
  '{"id":4,"cmd":"list_doc_entries","args":{"vaultName":".hidden"}}' \
  '{"id":5,"cmd":"list_doc_entries","args":{"vaultName":""}}' \
  '{"id":6,"cmd":"list_doc_entries","args":{"vaultName":"nope"}}' \
  '{"id":7,"cmd":"list_doc_entries","args":{"vaultName":"a/b"}}'
LOCAL_VAULT='{"name":"team__notes","path":"'$VAULTS'/team__notes","branch":"main","remoteUrl":"'$URL'","isDirty":false}'
expect '{"id":1,"ok":'"$LOCAL_VAULT"'}'
expect '{"id":2,"err":"unsupported repository url: file:///etc"}'
expect '{"id":3,"err":"invalid args `githubToken` for command `clone_vault`: invalid type: integer `5`, expected a string"}'
expect '{"id":4,"err":"invalid vault name: .hidden"}'
expect '{"id":5,"err":"vault name must not be empty"}'
expect '{"id":6,"err":"vault not found: nope"}'
expect '{"id":7,"err":"invalid vault name: a/b"}'

session \
  '{"id":1,"cmd":"list_vaults"}' \
  '{"id":2,"cmd":"clone_vault","args":{"url":"'$URL'","name":"team__notes"}}' \
  '{"id":3,"cmd":"list_doc_entries","args":{"vaultName":"team__notes"}}' \
  '{"id":4,"cmd":"list_documents","args":{"vaultName":"team__notes"}}'
expect '{"id":1,"ok":['"$LOCAL_VAULT"']}'
expect '{"id":2,"err":"vault already exists: team__notes"}'
check "list_doc_entries lists docs/welcome.md with its text" \
  test "$(reply 3 'r.ok.map((e) => [e.path, e.body, e.updatedMs > 0])')" = '[["docs/welcome.md","# Welcome\n",true]]'
expect '{"id":4,"ok":["docs/welcome.md"]}'

echo "--- write, read and path, base64 and argument errors"
# Task commands of one session run at once: writes go first, reads after.
session \
  '{"id":1,"cmd":"write_document","args":{"vaultName":"team__notes","path":"docs/guide/new.md","markdown":"# New\n\nText.\n"}}' \
  '{"id":5,"cmd":"write_document","args":{"vaultName":"team__notes","path":"docs/../x.md","markdown":""}}' \
  '{"id":6,"cmd":"write_document","args":{"vaultName":"team__notes","path":"/etc/x.md","markdown":""}}' \
  '{"id":7,"cmd":"write_document","args":{"vaultName":"team__notes","path":"docs/a.png","markdown":""}}' \
  '{"id":8,"cmd":"write_document","args":{"vaultName":"team__notes","path":"docs/b.md"}}' \
  '{"id":9,"cmd":"write_file_base64","args":{"vaultName":"team__notes","path":"docs/img.png","contentBase64":"aGVsbG8"}}' \
  '{"id":10,"cmd":"write_file_base64","args":{"vaultName":"team__notes","path":"docs/img.png","contentBase64":"aGVs*G8="}}' \
  '{"id":11,"cmd":"write_file_base64","args":{"vaultName":"team__notes","path":"docs/img.png","contentBase64":"aGVsbG8="}}' \
  '{"id":15,"cmd":"write_file_base64","args":{"vaultName":"team__notes","path":"docs/tool.exe","contentBase64":""}}' \
  '{"id":16,"cmd":"create_doc_folder","args":{"vaultName":"team__notes","folderPath":"docs"}}' \
  '{"id":17,"cmd":"create_doc_folder","args":{"vaultName":"team__notes","folderPath":"docs/empty"}}' \
  '{"id":19,"cmd":"write_document","args":{"vaultName":"team__notes","path":"docs\\x.md","markdown":""}}' \
  '{"id":20,"cmd":"write_file_base64","args":{"vaultName":"team__notes","path":"docs/one.png","contentBase64":"a"}}'
expect '{"id":1,"ok":null}'
expect '{"id":5,"err":"invalid document path: docs/../x.md"}'
expect '{"id":6,"err":"invalid document path: /etc/x.md"}'
expect '{"id":7,"err":"only markdown documents are supported: docs/a.png"}'
expect '{"id":8,"err":"invalid args `markdown` for command `write_document`: command write_document missing required key markdown"}'
expect '{"id":9,"err":"invalid base64 content: Invalid padding"}'
expect '{"id":10,"err":"invalid base64 content: Invalid symbol 42, offset 4."}'
expect '{"id":11,"ok":null}'
expect '{"id":15,"err":"unsupported attachment extension: docs/tool.exe"}'
expect '{"id":16,"err":"folder must be under docs/: docs"}'
expect '{"id":17,"ok":null}'
expect '{"id":19,"err":"invalid document path: docs\\x.md"}'
expect '{"id":20,"err":"invalid base64 content: Invalid input length: 1"}'
check "the missing markdown wrote nothing" test ! -e "$VAULTS/team__notes/docs/b.md"
check "bad payloads wrote nothing" test ! -e "$VAULTS/team__notes/docs/one.png"
check "create_doc_folder leaves an empty .gitkeep" test -f "$VAULTS/team__notes/docs/empty/.gitkeep" -a ! -s "$VAULTS/team__notes/docs/empty/.gitkeep"

session \
  '{"id":2,"cmd":"read_doc_source","args":{"vaultName":"team__notes","path":"docs/guide/new.md"}}' \
  '{"id":3,"cmd":"read_doc_source","args":{"vaultName":"team__notes","path":"docs/none.md"}}' \
  '{"id":4,"cmd":"read_document","args":{"vaultName":"team__notes","path":"docs/none.md"}}' \
  '{"id":12,"cmd":"read_doc_attachment","args":{"vaultName":"team__notes","path":"docs/img.png"}}' \
  '{"id":13,"cmd":"read_doc_attachment","args":{"vaultName":"team__notes","path":"docs/guide/new.md"}}' \
  '{"id":14,"cmd":"read_doc_source","args":{"vaultName":"team__notes","path":"docs/img.png"}}' \
  '{"id":18,"cmd":"read_file_base64","args":{"vaultName":"team__notes","path":"docs/img.png"}}' \
  '{"id":21,"cmd":"read_doc_attachment","args":{"vaultName":"team__notes","path":"docs/none.png"}}'
expect '{"id":2,"ok":"# New\n\nText.\n"}'
expect '{"id":3,"ok":null}'
check "read_document of a missing file is an io error" test "$(reply 4 'r.err.startsWith("io: ")')" = true
expect '{"id":12,"ok":"aGVsbG8="}'
expect '{"id":13,"err":"unsupported attachment extension: docs/guide/new.md"}'
expect '{"id":14,"err":"only markdown documents are supported: docs/img.png"}'
expect '{"id":18,"ok":"aGVsbG8="}'
expect '{"id":21,"ok":null}'


echo "--- sync reaches the bare repository; history and old versions"
session \
  '{"id":1,"cmd":"sync_vault","args":{"vaultName":"team__notes","message":"Add the guide"}}' \
  '{"id":2,"cmd":"sync_vault","args":{"vaultName":"team__notes","message":""}}' \
  '{"id":3,"cmd":"sync_vault","args":{"message":"x"}}'
expect '{"id":1,"ok":{"status":"synced","pulled":false,"message":null}}'
expect '{"id":2,"err":"commit message must not be empty"}'
expect '{"id":3,"err":"invalid args `vaultName` for command `sync_vault`: command sync_vault missing required key vaultName"}'
check "the bare repository has the commit" \
  test "$(git --git-dir="$work/remote/team/notes.git" log -1 --format=%s main)" = "Add the guide"
check "the bare repository has the document" \
  test "$(git --git-dir="$work/remote/team/notes.git" show main:docs/guide/new.md)" = "$(printf '# New\n\nText.')"
SHA=$(git --git-dir="$work/remote/team/notes.git" rev-parse main)

session \
  '{"id":1,"cmd":"doc_history","args":{"vaultName":"team__notes","path":"docs/guide/new.md"}}' \
  '{"id":2,"cmd":"read_doc_at_ref","args":{"vaultName":"team__notes","path":"docs/guide/new.md","commitSha":"'$SHA'"}}' \
  '{"id":3,"cmd":"read_doc_at_ref","args":{"vaultName":"team__notes","path":"docs/guide/new.md","commitSha":"xyz"}}' \
  '{"id":4,"cmd":"read_doc_at_ref","args":{"vaultName":"team__notes","path":"docs/guide/new.md","commitSha":"abcdef12"}}' \
  '{"id":5,"cmd":"list_vaults"}'
check "doc_history answers the sync's commit" \
  test "$(reply 1 'r.ok.map((e) => [e.sha, e.message, e.authorName, /^\d{4}-\d\d-\d\dT/.test(e.authorDate)])')" = '[["'$SHA'","Add the guide","Vexlor Test",true]]'
expect '{"id":2,"ok":"# New\n\nText."}'
expect '{"id":3,"err":"invalid commit sha: xyz"}'
expect '{"id":4,"ok":null}'
expect '{"id":5,"ok":['"$LOCAL_VAULT"']}'

echo "--- move, delete and symbolic links"
ln -s "$work/tmp" "$VAULTS/team__notes/docs/link"
session \
  '{"id":1,"cmd":"move_document","args":{"vaultName":"team__notes","fromPath":"docs/guide/new.md","toPath":"docs/moved/new.md"}}' \
  '{"id":4,"cmd":"move_document","args":{"vaultName":"team__notes"}}' \
  '{"id":5,"cmd":"delete_doc_file","args":{"vaultName":"team__notes","path":"docs/img.png"}}' \
  '{"id":7,"cmd":"write_document","args":{"vaultName":"team__notes","path":"docs/link/x.md","markdown":"x"}}' \
  '{"id":8,"cmd":"read_doc_source","args":{"vaultName":"team__notes","path":"docs/link/x.md"}}' \
  '{"id":9,"cmd":"delete_doc_folder","args":{"vaultName":"team__notes","folderPath":"docs/empty"}}' \
  '{"id":10,"cmd":"delete_doc_folder","args":{"vaultName":"team__notes","folderPath":"notes/x"}}'
expect '{"id":1,"ok":null}'
expect '{"id":4,"err":"invalid args `fromPath` for command `move_document`: command move_document missing required key fromPath"}'
expect '{"id":5,"ok":null}'
expect '{"id":7,"err":"symlinked paths are not allowed: docs/link/x.md"}'
expect '{"id":8,"err":"symlinked paths are not allowed: docs/link/x.md"}'
expect '{"id":9,"ok":null}'
expect '{"id":10,"err":"folder must be under docs/: notes/x"}'
session \
  '{"id":2,"cmd":"move_document","args":{"vaultName":"team__notes","fromPath":"docs/guide/new.md","toPath":"docs/other.md"}}' \
  '{"id":3,"cmd":"move_document","args":{"vaultName":"team__notes","fromPath":"docs/moved/new.md","toPath":"docs/welcome.md"}}' \
  '{"id":6,"cmd":"delete_doc_file","args":{"vaultName":"team__notes","path":"docs/img.png"}}'
expect '{"id":2,"err":"file not found: docs/guide/new.md"}'
expect '{"id":3,"err":"destination already exists: docs/welcome.md"}'
expect '{"id":6,"ok":null}'
check "the moved document is at its new place" test -f "$VAULTS/team__notes/docs/moved/new.md"
check "move onto an existing file left both" test "$(cat "$VAULTS/team__notes/docs/welcome.md")" = "# Welcome"
check "nothing was written through the link" test ! -e "$work/tmp/x.md"
check "the emptied folder is gone" test ! -e "$VAULTS/team__notes/docs/empty"
rm "$VAULTS/team__notes/docs/link"

session '{"id":1,"cmd":"sync_vault","args":{"vaultName":"team__notes","message":"Move and delete"}}'
expect '{"id":1,"ok":{"status":"synced","pulled":false,"message":null}}'
check "the bare repository has the move" \
  test "$(git --git-dir="$work/remote/team/notes.git" ls-tree -r --name-only main | tr '\n' ' ')" = "docs/moved/new.md docs/welcome.md "
session \
  '{"id":1,"cmd":"refresh_vault_to_remote","args":{"vaultName":"team__notes","defaultBranch":"main"}}' \
  '{"id":2,"cmd":"refresh_vault_to_remote","args":{"vaultName":"team__notes","defaultBranch":"a..b"}}'
check "refresh answers the vault" test "$(reply 1 'r.ok && r.ok.name')" = '"team__notes"'
expect '{"id":2,"err":"invalid branch name: a..b"}'

echo "--- a job sleeping in the blocking pool delays no main-thread command"
cat > "$work/bin/git" <<SCRIPT
#!/bin/sh
case "\$*" in *slow-clone*) sleep 3 ;; esac
exec "$REAL_GIT" "\$@"
SCRIPT
chmod +x "$work/bin/git"
session \
  '{"id":1,"cmd":"clone_vault","args":{"url":"'$URL'","name":"slow-clone"}}' \
  '{"id":2,"cmd":"meeting_prompt_state"}' \
  '{"id":3,"cmd":"set_meeting_prompt_enabled","args":{"enabled":true}}' \
  '{"id":4,"cmd":"list_vaults"}'
rm "$work/bin/git"
check "the inline commands and a quick job replied before the slow clone" \
  test "$(node -e 'console.log(require("fs").readFileSync(process.argv[1], "utf8").trim().split("\n").map((l) => JSON.parse(l).id).join(","))' "$out")" = "2,3,4,1"
check "the slow clone succeeded" test "$(reply 1 'r.ok && r.ok.name')" = '"slow-clone"'

echo "--- opening files with the default application"
cat > "$work/bin/xdg-open" <<SCRIPT
#!/bin/sh
case "\$1" in *refuse*) echo "no application for this file" >&2; exit 4 ;; esac
printf '%s\n' "\$1" >> "$work/opened"
SCRIPT
chmod +x "$work/bin/xdg-open"
mkdir -p "$VAULTS/team__notes/docs/folder.md"
ATTACH="$TMPDIR/vexlor-attachments-$(id -u)"
session \
  '{"id":1,"cmd":"open_temp_file","args":{"fileName":"report.PDF","contentBase64":"JVBERi0xLjQK"}}' \
  '{"id":2,"cmd":"open_temp_file","args":{"fileName":".gitignore","contentBase64":""}}' \
  '{"id":3,"cmd":"open_temp_file","args":{"fileName":"docs/a.png","contentBase64":""}}' \
  '{"id":4,"cmd":"open_temp_file","args":{"fileName":"setup.exe","contentBase64":""}}' \
  '{"id":5,"cmd":"open_temp_file","args":{"fileName":"README","contentBase64":""}}' \
  '{"id":6,"cmd":"open_temp_file","args":{"fileName":"x.png","contentBase64":"JVBERi0xLjQK="}}' \
  '{"id":7,"cmd":"open_temp_file","args":{"fileName":"refuse.txt","contentBase64":"aGk="}}' \
  '{"id":8,"cmd":"open_vault_file","args":{"vaultName":"team__notes","path":"docs/welcome.md"}}' \
  '{"id":9,"cmd":"open_vault_file","args":{"vaultName":"team__notes","path":"docs/folder.md"}}' \
  '{"id":10,"cmd":"open_vault_file","args":{"vaultName":"team__notes","path":"docs/../welcome.md"}}' \
  '{"id":11,"cmd":"open_vault_file","args":{"vaultName":"team__notes","path":"docs/missing.md"}}' \
  '{"id":12,"cmd":"open_temp_file","args":{"fileName":"notes.MD"}}'
expect '{"id":1,"ok":null}'
expect '{"id":2,"err":"invalid file name: .gitignore"}'
expect '{"id":3,"err":"invalid file name: docs/a.png"}'
expect '{"id":4,"err":"unsupported file extension: setup.exe"}'
expect '{"id":5,"err":"unsupported file extension: README"}'
check "a bad payload is refused" test "$(reply 6 'r.err.startsWith("invalid base64 content: ")')" = true
expect '{"id":7,"err":"failed to open file: no application for this file"}'
expect '{"id":8,"ok":null}'
expect '{"id":9,"err":"file not found: docs/folder.md"}'
expect '{"id":10,"err":"invalid document path: docs/../welcome.md"}'
expect '{"id":11,"err":"file not found: docs/missing.md"}'
expect '{"id":12,"err":"invalid args `contentBase64` for command `open_temp_file`: command open_temp_file missing required key contentBase64"}'
check "the launcher got the attachment and the vault file" \
  test "$(sort "$work/opened")" = "$(printf '%s\n' "$ATTACH/report.PDF" "$VAULTS/team__notes/docs/welcome.md" | sort)"
check "the attachment holds the bytes" test "$(cat "$ATTACH/report.PDF")" = "%PDF-1.4"
check "the attachment folder is private" test "$(stat -c %a "$ATTACH")" = 700
check "the attachment is private and not executable" test "$(stat -c %a "$ATTACH/report.PDF")" = 600
check "refused names and payloads wrote nothing" test "$(ls -A "$ATTACH" | sort | tr '\n' ' ')" = "refuse.txt report.PDF "

# A folder planted by someone else (here: a link to elsewhere) is passed
# over: the file goes to a fresh private folder beside it.
rm -rf "$ATTACH" "$work/opened"
mkdir "$work/elsewhere"
ln -s "$work/elsewhere" "$ATTACH"
session '{"id":1,"cmd":"open_temp_file","args":{"fileName":"a.txt","contentBase64":"aGk="}}'
expect '{"id":1,"ok":null}'
check "nothing was written through the planted link" test -z "$(ls -A "$work/elsewhere")"
opened_file=$(cat "$work/opened" 2>/dev/null || true)
check "the file went to a fresh private folder" \
  bash -c '[[ "$1" == "$2"-??????/a.txt && $(stat -c %a "$(dirname "$1")") == 700 && $(cat "$1") == hi ]]' _ "$opened_file" "$ATTACH"

echo "--- an agent run streams its events to the end"
# The fake agent stands behind `npx`; vexlor-cmd waits for the run's exit.
printf '%s' '{"turns":[{"steps":[{"chunks":2,"text":"hi"}],"stopReason":"end_turn"}]}' > "$work/agent-script.json"
cat > "$work/bin/npx" <<SCRIPT
#!/bin/sh
FAKE_ACP_SCRIPT="$work/agent-script.json" FAKE_ACP_LOG="$work/agent-log.jsonl" exec "$(command -v node)" "$PWD/tools/fake-acp-agent/fake-acp-agent.cjs" "\$@"
SCRIPT
chmod +x "$work/bin/npx"
ln -s "$(command -v node)" "$work/bin/node"
RUN='"vaultName":"team__notes","extraVaultNames":[],"agent":"codex","mcpEndpoint":"https://cloud.example.com/functions/v1/mcp","mcpToken":"vexlor_pat_0123456789abcdef"'
# The driver is started with the key set: the agent must not inherit it.
ANTHROPIC_API_KEY=secret session \
  '{"id":1,"cmd":"start_agent_run","args":{"runId":"run-1",'"$RUN"',"prompt":"Say hi","unattended":true,"onEvent":{"__channel__":"events"}}}' \
  '{"id":2,"cmd":"send_agent_chat_message","args":{"runId":"never","text":"x"}}' \
  '{"id":3,"cmd":"start_agent_run","args":{"runId":"run-2",'"$RUN"',"prompt":null,"unattended":true,"onEvent":{"__channel__":"e2"}}}' \
  '{"id":4,"cmd":"detect_js_runtime"}'
expect '{"id":1,"ok":null}'
expect '{"id":2,"err":"no active run: never"}'
expect '{"id":3,"err":"invalid args `prompt` for command `start_agent_run`: invalid type: null, expected a string"}'
check "the run's events start with starting and end with exit" \
  test "$(node -e '
    const lines = require("fs").readFileSync(process.argv[1], "utf8").trim().split("\n").map(JSON.parse);
    const kinds = lines.filter((l) => l.channel === "events").map((l) => l.message.kind);
    console.log(kinds[0], kinds.includes("session_update"), kinds[kinds.length - 1]);
  ' "$out")" = "status true exit"
check "the agent started once, with its environment but without ANTHROPIC_API_KEY" \
  test "$(node -e '
    const lines = require("fs").readFileSync(process.argv[1], "utf8").trim().split("\n").map(JSON.parse);
    const starts = lines.filter((l) => l.start).map((l) => l.start.env);
    console.log(starts.length, starts.every((e) => e.FAKE_ACP_SCRIPT !== undefined && !("ANTHROPIC_API_KEY" in e)));
  ' "$work/agent-log.jsonl")" = "1 true"
check "detect_js_runtime finds the node on PATH" test "$(reply 4 'r.ok.found && r.ok.kind')" = '"node"'
rm "$work/bin/npx" "$work/bin/node"

echo "--- Claude Code: detection and MCP registration"
cat > "$work/bin/claude" <<SCRIPT
#!/bin/sh
printf '%s\n' "\$*" >> "$work/claude-calls"
case "\$1 \$2" in
  "--version ") echo "2.0.1 (Claude Code)" ;;
  "mcp add") echo "Added HTTP MCP server vexlor to user config" ;;
esac
SCRIPT
chmod +x "$work/bin/claude"
session \
  '{"id":1,"cmd":"detect_claude_cli"}' \
  '{"id":2,"cmd":"register_claude_mcp","args":{"endpoint":"https://cloud.example.com/functions/v1/mcp","token":"vexlor_pat_0123456789abcdef"}}' \
  '{"id":3,"cmd":"register_claude_mcp","args":{"endpoint":"https://cloud.example.com/functions/v1/mcp","token":"nope"}}' \
  '{"id":4,"cmd":"register_local_mcp"}' \
  '{"id":5,"cmd":"open_vault_in_claude_code","args":{"vaultName":"team__notes","extraVaultNames":["missing"]}}'
check "detect_claude_cli finds the tool on PATH" test "$(reply 1 '[r.ok.found, r.ok.path]')" = '[true,"'"$work/bin/claude"'"]'
expect '{"id":2,"ok":"Added HTTP MCP server vexlor to user config"}'
expect '{"id":3,"err":"invalid Vexlor PAT"}'
expect '{"id":4,"ok":"Added HTTP MCP server vexlor to user config"}'
check "the local server was registered at its loopback address" grep -Eq "http://127\.0\.0\.1:[0-9]+/mcp" "$work/claude-calls"
expect '{"id":5,"err":"vault not found: missing"}'
check "the tool was asked to add the server" grep -q "^mcp add" "$work/claude-calls"
rm "$work/bin/claude"

echo "--- meeting prompt, system audio, tray and the unknown"
session \
  '{"id":1,"cmd":"meeting_prompt_ready"}' \
  '{"id":2,"cmd":"meeting_prompt_accept","args":{"workspaceId":"","projectId":"p"}}' \
  '{"id":3,"cmd":"meeting_prompt_dismiss"}' \
  '{"id":4,"cmd":"system_audio_supported"}' \
  '{"id":5,"cmd":"start_system_audio","args":{"onPcm":{"__channel__":"pcm"}}}' \
  '{"id":6,"cmd":"start_system_audio"}' \
  '{"id":7,"cmd":"stop_system_audio"}' \
  '{"id":8,"cmd":"set_tray_labels","args":{"labels":{"open":"開く","meetings":"","quit":"終了","x":1}}}' \
  '{"id":9,"cmd":"set_tray_labels","args":{"labels":{"open":"a","meetings":"b"}}}' \
  '{"id":10,"cmd":"List_Vaults"}' \
  '{"id":11,"cmd":"set_meeting_prompt_enabled","args":{"enabled":false}}'
expect '{"id":1,"err":"the meeting prompt window is gone"}'
expect '{"event":"meeting-prompt:accepted","payload":{"workspaceId":"","projectId":"p"}}'
expect '{"id":2,"ok":null}'
expect '{"id":3,"ok":null}'
expect '{"id":4,"ok":false}'
expect '{"id":5,"err":"native system audio capture is only implemented on macOS"}'
expect '{"id":6,"err":"invalid args `onPcm` for command `start_system_audio`: command start_system_audio missing required key onPcm"}'
expect '{"id":7,"ok":null}'
expect '{"id":8,"ok":null}'
expect '{"id":9,"err":"invalid args `labels` for command `set_tray_labels`: missing field `quit`"}'
expect '{"id":10,"err":"Command List_Vaults not found"}'
expect '{"id":11,"ok":null}'
check "nothing was sent on the audio channel" test -z "$(grep -F '"channel"' "$out" || true)"

# Facility commands meet the app's access check as the main window's page:
# granted ones are answered, an ungranted one is refused.
session \
  '{"id":1,"cmd":"plugin:app|name","args":{}}' \
  '{"id":2,"cmd":"plugin:event|emit","args":{"event":"vault:test","payload":{"n":1}}}' \
  '{"id":3,"cmd":"plugin:fs|read_file","args":{"path":"/etc/passwd"}}'
expect '{"id":1,"ok":"Vexlor"}'
expect '{"event":"vault:test","payload":{"n":1}}'
expect '{"id":2,"ok":null}'
expect '{"id":3,"err":"Command plugin:fs|read_file not allowed by ACL"}'

echo "--- a request nested 100,000 deep is refused like any unreadable line"
deep=$(printf '%*s' 100000 '' | tr ' ' '[')$(printf '%*s' 100000 '' | tr ' ' ']')
deep_object=$(printf '%*s' 100000 '' | sed 's/ /{"a":/g')1$(printf '%*s' 100000 '' | tr ' ' '}')
session \
  '{"id":1,"cmd":"list_vaults","args":'"$deep"'}' \
  '{"id":2,"cmd":"list_vaults","args":{"a":'"$deep_object"'}}' \
  '{"id":3,"cmd":"list_vaults"}'
expect '{"id":null,"err":"invalid request: expected {\"id\",\"cmd\",\"args\"}"}'
check "both deep lines are refused" test "$(grep -c '"id":null' "$out")" = 2
check "the next line is still served" test "$(reply 3 'Array.isArray(r.ok)')" = true

if ((failures > 0)); then
  echo "vexlor-cmd end-to-end: $failures failed"
  exit 1
fi
echo "vexlor-cmd end-to-end: all checks passed"
