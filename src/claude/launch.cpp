#include "claude/launch.hpp"

#include "process/locator.hpp"
#include "process/runner.hpp"

#include <chrono>
#include <cstdlib>

namespace vexlor::claude {
namespace {

// Runs inside the new window: Claude Code with every argument as given, then
// an interactive shell in the vault's folder, like `cmd /K`.
constexpr std::string_view kWindowScript = R"("$@"
exec "${SHELL:-/bin/sh}" -i)";

// Starts the terminal in the background and returns at once, so the reply
// never waits for the window; a terminal that fails straight away (no display,
// bad options) is reported with what it wrote on standard error.
constexpr std::string_view kLauncherScript = R"(term=$1
window=$2
shift 2
err=$(mktemp) || exit 1
"$term" -e /bin/sh -c "$window" vexlor-claude "$@" </dev/null >/dev/null 2>"$err" &
pid=$!
i=0
while [ "$i" -lt 5 ]; do
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    status=$?
    if [ "$status" -ne 0 ]; then
      cat "$err" >&2
      rm -f "$err"
      exit "$status"
    fi
    break
  fi
  sleep 0.1
  i=$((i + 1))
done
rm -f "$err"
exit 0)";

constexpr std::chrono::seconds kLaunchLimit{30};

bool has_display() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> claude_arguments(const std::vector<std::filesystem::path>& extra_dirs,
                                          const std::optional<std::string>& initial_prompt) {
  std::vector<std::string> args;
  for (const auto& dir : extra_dirs) {
    args.emplace_back("--add-dir");
    args.push_back(dir.string());
  }
  if (initial_prompt) args.push_back(*initial_prompt);
  return args;
}

std::vector<std::string> terminal_argv(const std::string& terminal, const std::string& claude_path,
                                       const std::vector<std::filesystem::path>& extra_dirs,
                                       const std::optional<std::string>& initial_prompt) {
  std::vector<std::string> argv{"-c", std::string(kLauncherScript), "vexlor-launch", terminal,
                                std::string(kWindowScript), claude_path};
  for (auto& arg : claude_arguments(extra_dirs, initial_prompt)) argv.push_back(std::move(arg));
  return argv;
}

Status open_in_claude_terminal(const std::string& claude_path, const std::filesystem::path& vault_dir,
                               const std::vector<std::filesystem::path>& extra_dirs,
                               const std::optional<std::string>& initial_prompt) {
  if (!has_display()) {
    return fail(AppError::message("cannot open a terminal window: no graphical display (DISPLAY is not set)"));
  }
  std::optional<std::string> terminal = process::find_executable("x-terminal-emulator");
  if (!terminal) terminal = process::find_executable("xterm");
  if (!terminal) return fail(AppError::message("no terminal emulator found: install xterm"));
  process::ProcessDescription d;
  d.program = "/bin/sh";
  d.args = terminal_argv(*terminal, claude_path, extra_dirs, initial_prompt);
  d.cwd = vault_dir;
  auto launched = process::run_with_timeout(std::move(d), kLaunchLimit, "cmd start", process::Wording::TerminalLaunch);
  if (!launched) return fail(launched.error());
  return ok();
}

Status open_vault_in_claude_code_blocking(const VaultResolver& resolve, const std::string& vault_name,
                                          const std::vector<std::string>& extra_vault_names,
                                          const std::optional<std::string>& initial_prompt) {
  auto vault_dir = resolve(vault_name);
  if (!vault_dir) return fail(vault_dir.error());
  std::vector<std::filesystem::path> extra_dirs;
  extra_dirs.reserve(extra_vault_names.size());
  for (const auto& name : extra_vault_names) {
    auto dir = resolve(name);
    if (!dir) return fail(dir.error());
    extra_dirs.push_back(std::move(*dir));
  }
  auto claude = process::find_executable("claude");
  if (!claude) return fail(AppError::message("claude CLI not found on this machine"));
  return open_in_claude_terminal(*claude, *vault_dir, extra_dirs, initial_prompt);
}

std::string quote_windows_argument(std::string_view argument) {
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, '\\');
  out.push_back('"');
  return out;
}

std::string escape_for_cmd(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (const char c : text) {
    switch (c) {
      case '(':
      case ')':
      case '%':
      case '!':
      case '^':
      case '"':
      case '<':
      case '>':
      case '&':
      case '|':
        out.push_back('^');
        break;
      default: break;
    }
    out.push_back(c);
  }
  return out;
}

std::string windows_start_command_line(std::string_view claude_path, const std::vector<std::string>& extra_dirs,
                                       const std::optional<std::string>& initial_prompt) {
  // `cmd /K` drops the first and the last double quote of its command when it
  // holds more than two; the escaped outer pair is what it drops, and the
  // first interpreter passes it on as plain quotes.
  std::string line = "/C start cmd /K ^\"\"";
  line += claude_path;
  line += '"';
  for (const auto& dir : extra_dirs) {
    line += " --add-dir \"";
    line += dir;
    line += '"';
  }
  if (initial_prompt) {
    line += ' ';
    line += escape_for_cmd(escape_for_cmd(quote_windows_argument(*initial_prompt)));
  }
  line += "^\"";
  return line;
}

}  // namespace vexlor::claude
