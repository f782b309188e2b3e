#include "claude/launch.hpp"

#include "process/locator.hpp"
#include "process/runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace vexlor::claude {
namespace {

// Runs inside the new window: Claude Code with every argument as given, then
// an interactive shell in the vault's folder, like `cmd /K`.
constexpr std::string_view kWindowScript = R"("$@"
exec "${SHELL:-/bin/sh}" -i)";

// How long a new terminal is watched for an immediate failure (no display,
// bad options) before it is left to the user.
constexpr std::chrono::milliseconds kStartupWatch{500};
constexpr std::size_t kMaxErrorBytes = 64 * 1024;

// Reads what is available on a non-blocking descriptor; false once it ended.
bool read_some(int fd, std::string* into) {
  char buf[4096];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      if (into != nullptr && into->size() < kMaxErrorBytes) into->append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// Starts the terminal and watches it briefly: a terminal that ends with an
// error straight away is reported with what it wrote; one that keeps running
// is handed to a thread that drains its output and reaps it when the user
// closes the window, so the reply never waits for the window.
Status start_terminal(const std::string& terminal, std::vector<std::string> args, const std::filesystem::path& cwd) {
  process::ProcessDescription d;
  d.program = terminal;
  d.args = std::move(args);
  d.cwd = cwd;
  auto child = process::spawn(d, /*pipe_stdin=*/false);
  if (!child) return fail(AppError::other("failed to spawn " + terminal + ": " + child.error().description));
  const pid_t pid = child->pid;
  int out = child->stdout_fd;
  int err = child->stderr_fd;
  ::fcntl(out, F_SETFL, O_NONBLOCK);
  ::fcntl(err, F_SETFL, O_NONBLOCK);
  std::string err_text;
  const auto deadline = std::chrono::steady_clock::now() + kStartupWatch;
  while (true) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      if (out >= 0) read_some(out, nullptr);
      if (err >= 0) read_some(err, &err_text);
      if (out >= 0) ::close(out);
      if (err >= 0) ::close(err);
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ok();
      std::string text = trimmed(err_text);
      return fail(AppError::other(text.empty() ? "`" + terminal + "` failed" : std::move(text)));
    }
    if (r < 0 && errno != EINTR) {
      return fail(AppError::other("failed to wait for child: " + std::error_code(errno, std::system_category()).message()));
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::array<pollfd, 2> fds{pollfd{out, POLLIN, 0}, pollfd{err, POLLIN, 0}};
    ::poll(fds.data(), fds.size(), 30);
    if (out >= 0 && fds[0].revents != 0 && !read_some(out, nullptr)) {
      ::close(out);
      out = -1;
    }
    if (err >= 0 && fds[1].revents != 0 && !read_some(err, &err_text)) {
      ::close(err);
      err = -1;
    }
  }
  try {
    std::thread([pid, out, err]() mutable {
      while (out >= 0 || err >= 0) {
        std::array<pollfd, 2> fds{pollfd{out, POLLIN, 0}, pollfd{err, POLLIN, 0}};
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
        for (std::size_t i = 0; i < fds.size(); ++i) {
          int& fd = i == 0 ? out : err;
          if (fd >= 0 && fds[i].revents != 0 && !read_some(fd, nullptr)) {
            ::close(fd);
            fd = -1;
          }
        }
      }
      if (out >= 0) ::close(out);
      if (err >= 0) ::close(err);
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // Without a thread the window still opens; only its reaping is lost.
    if (out >= 0) ::close(out);
    if (err >= 0) ::close(err);
  }
  return ok();
}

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
  std::vector<std::string> argv{terminal, "-e", "/bin/sh", "-c", std::string(kWindowScript), "vexlor-claude",
                                claude_path};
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
  auto argv = terminal_argv(*terminal, claude_path, extra_dirs, initial_prompt);
  argv.erase(argv.begin());
  return start_terminal(*terminal, std::move(argv), vault_dir);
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
