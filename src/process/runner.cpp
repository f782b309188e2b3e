/*
 * Starts children in sessions of their own and, for bounded runs, collects their output until they
 * exit or run out of time. `spawn` resolves the program, sets up pipes, signals and environment,
 * and hands the pid and the parent's pipe ends to the caller. `run_with_timeout` then alternates a
 * non-blocking wait with `pump`, which reads both outputs, since a child stalls once a pipe it
 * writes to is full. At the limit the order is SIGTERM to the group, a grace period, SIGKILL, then
 * reaping the child.
 */
#include "process/runner.hpp"

#include "process/locator.hpp"
#include "process/text.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

extern char** environ;

namespace vexlor::process {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often the child's exit is asked for while it runs.
constexpr milliseconds kPollInterval{30};
// After the child exits, how long output still held open by its own children
// is collected before the call returns.
constexpr milliseconds kDrainAfterExit{2000};
// At the time limit the group is asked to end first (git then removes its lock
// files) and killed when it has not ended within this grace.
constexpr milliseconds kTerminateGrace{2000};

std::string system_text(int err) { return std::error_code(err, std::system_category()).message(); }

// Sole owner of a descriptor, with -1 for none. Moving leaves -1 behind, so each descriptor is
// closed once; `release` gives it up without closing.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    reset();
    fd_ = std::exchange(o.fd_, -1);
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  [[nodiscard]] int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

struct Texts {
  AppError::Kind kind;
  std::string spawn_failed;
  std::string failed;
  std::string timed_out;
};

// Builds all three texts, of which the caller takes one; `cause` enters only the spawn failure, so
// other callers pass it empty. Git with label "fetch" and a limit of 120 seconds gives "`git
// fetch` timed out after 120s". `TerminalLaunch` uses neither label nor limit.
Texts texts_for(Wording wording, std::string_view label, std::chrono::seconds limit, const std::string& cause) {
  const std::string secs = std::to_string(limit.count());
  switch (wording) {
    case Wording::Git:
      return {AppError::Kind::Git, "failed to spawn git (is git installed and on PATH?): " + cause,
              "`git " + std::string(label) + "` failed",
              "`git " + std::string(label) + "` timed out after " + secs + "s"};
    case Wording::Program:
      return {AppError::Kind::Other, "failed to spawn " + std::string(label) + ": " + cause,
              "`" + std::string(label) + "` failed",
              "`" + std::string(label) + "` timed out after " + secs + "s"};
    case Wording::TerminalLaunch:
      break;
  }
  return {AppError::Kind::Other, "failed to spawn cmd: " + cause, "`cmd start` failed", "`cmd start` timed out"};
}

// Reads whatever is available; returns false at end of stream or on error.
bool read_available(int fd, std::string& into) {
  std::array<char, 65536> buf{};
  // Reads until the pipe is empty, so the descriptor must be non-blocking; otherwise this loop
  // would hang while the child stays silent and would miss the time limit.
  while (true) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n > 0) {
      into.append(buf.data(), static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    // Empty for now is not the end: true keeps the pipe open for the next round.
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
  }
#else
  (void)pid;
#endif
  // Without a pidfd nothing breaks: the caller then notices the exit at its next poll interval, up
  // to 30 ms later.
  return -1;
}

// Polls the open output pipes (and the pidfd, which wakes us the moment the
// child exits) for at most `timeout`, reading what arrives.
void pump(Fd& out, Fd& err, std::string& out_buf, std::string& err_buf, int pidfd, milliseconds timeout) {
  std::array<pollfd, 3> fds{};
  nfds_t n = 0;
  int out_idx = -1;
  int err_idx = -1;
  if (out.get() >= 0) {
    out_idx = static_cast<int>(n);
    fds[n++] = {out.get(), POLLIN, 0};
  }
  if (err.get() >= 0) {
    err_idx = static_cast<int>(n);
    fds[n++] = {err.get(), POLLIN, 0};
  }
  // Needs no index of its own, because its only job is to end the wait early; the exit status
  // comes from `waitpid`.
  if (pidfd >= 0) fds[n++] = {pidfd, POLLIN, 0};
  // With nothing to watch, sleeping keeps the caller's loop from spinning.
  if (n == 0) {
    ::usleep(static_cast<useconds_t>(std::chrono::duration_cast<std::chrono::microseconds>(timeout).count()));
    return;
  }
  const int ready = ::poll(fds.data(), n, static_cast<int>(timeout.count()));
  if (ready <= 0) return;
  // Tests for any event, not just POLLIN: a hang-up without data must also reach the read, which
  // sees the end and closes the pipe. Left open, it would make every later poll return at once.
  if (out_idx >= 0 && fds[static_cast<std::size_t>(out_idx)].revents != 0 && !read_available(out.get(), out_buf)) {
    out.reset();
  }
  if (err_idx >= 0 && fds[static_cast<std::size_t>(err_idx)].revents != 0 && !read_available(err.get(), err_buf)) {
    err.reset();
  }
}

milliseconds until(Clock::time_point t) {
  const auto left = std::chrono::duration_cast<milliseconds>(t - Clock::now());
  // Never negative, since `poll` takes a negative timeout as waiting without end.
  return std::max(left, milliseconds(0));
}

std::string env_name(std::string_view entry) { return std::string(entry.substr(0, entry.find('='))); }

}  // namespace

std::vector<std::string> build_environment(const std::vector<std::pair<std::string, std::string>>& added,
                                           const std::vector<std::string>& remove) {
  std::vector<std::string> block;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string name = env_name(*e);
    // Dropping the inherited entry first keeps a replaced name from appearing twice in the block.
    const bool replaced = std::any_of(added.begin(), added.end(), [&](const auto& kv) { return kv.first == name; });
    const bool removed = std::find(remove.begin(), remove.end(), name) != remove.end();
    if (!replaced && !removed) block.emplace_back(*e);
  }
  // Appended regardless of `remove`, so a name in both lists is still set, to the added value.
  for (const auto& [name, value] : added) block.push_back(name + "=" + value);
  return block;
}

void kill_group(pid_t pid) {
  // A negative pid addresses the group, whose id equals the child's pid because `spawn` starts a
  // new session. The guard matters: 0 would signal the caller's own group.
  if (pid > 0) ::kill(-pid, SIGKILL);
}

std::expected<Child, SpawnError> spawn(const ProcessDescription& d, bool pipe_stdin) {
  // Resolve the program ourselves: against the PATH the child will see.
  std::string program = d.program;
  if (program.find('/') == std::string::npos) {
    std::string path_value;
    auto added = std::find_if(d.env.begin(), d.env.end(), [](const auto& kv) { return kv.first == "PATH"; });
    if (added != d.env.end()) {
      path_value = added->second;
    } else if (const char* p = std::getenv("PATH")) {
      path_value = p;
    }
    auto found = search_path(program, path_value);
    if (!found) return std::unexpected(SpawnError{0, "program not found"});
    program = found->string();
  }

  std::array<int, 2> out_pipe{-1, -1};
  std::array<int, 2> err_pipe{-1, -1};
  std::array<int, 2> in_pipe{-1, -1};
  // Close-on-exec keeps these ends out of children started by other threads meanwhile. Each pair
  // is wrapped straight after its creation, so an early return closes the earlier ones.
  if (::pipe2(out_pipe.data(), O_CLOEXEC) != 0) return std::unexpected(SpawnError{errno, system_text(errno)});
  Fd out_r(out_pipe[0]), out_w(out_pipe[1]);
  if (::pipe2(err_pipe.data(), O_CLOEXEC) != 0) return std::unexpected(SpawnError{errno, system_text(errno)});
  Fd err_r(err_pipe[0]), err_w(err_pipe[1]);
  Fd in_r, in_w;
  if (pipe_stdin) {
    if (::pipe2(in_pipe.data(), O_CLOEXEC) != 0) return std::unexpected(SpawnError{errno, system_text(errno)});
    in_r = Fd(in_pipe[0]);
    in_w = Fd(in_pipe[1]);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (pipe_stdin) {
    posix_spawn_file_actions_adddup2(&actions, in_r.get(), STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  // The duplicates on 1 and 2 lose close-on-exec and so survive into the program, while the
  // original ends close there.
  posix_spawn_file_actions_adddup2(&actions, out_w.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_w.get(), STDERR_FILENO);
  std::string cwd;
  if (d.cwd) {
    cwd = d.cwd->string();
    // Takes effect in the child before the program is executed, so a relative program path
    // containing "/" is resolved against this folder.
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  }

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t empty;
  sigemptyset(&empty);
  sigset_t all;
  sigfillset(&all);
  // Blocked and ignored signals would otherwise pass on to the program, which might then not react
  // to the SIGTERM sent at the time limit.
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> argv_store;
  argv_store.reserve(d.args.size() + 1);
  // The child sees the name as the caller gave it, although the resolved path is what gets
  // executed.
  argv_store.push_back(d.program);
  argv_store.insert(argv_store.end(), d.args.begin(), d.args.end());
  std::vector<char*> argv;
  // These pointers reach into `argv_store`, so it must not change or go away before the spawn; the
  // same holds for `env_store` below.
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_store = build_environment(d.env, d.env_remove);
  std::vector<char*> envp;
  for (auto& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    // ENOENT can mean a missing working folder as well as a missing program; when the folder is
    // gone, the system's text is used instead of blaming the program.
    if (rc == ENOENT && d.cwd && !std::filesystem::exists(*d.cwd)) {
      return std::unexpected(SpawnError{rc, system_text(rc)});
    }
    return std::unexpected(SpawnError{rc, rc == ENOENT ? "program not found" : system_text(rc)});
  }
  Child child;
  child.pid = pid;
  // From here the caller must close these. The child's ends close when this function returns; if
  // they stayed open here, the reader would never see the end of the output.
  child.stdout_fd = out_r.release();
  child.stderr_fd = err_r.release();
  if (pipe_stdin) child.stdin_fd = in_w.release();
  return child;
}

Result<std::string> run_with_timeout(ProcessDescription description, std::chrono::seconds limit,
                                     std::string_view label, Wording wording) {
  auto spawned = spawn(description, /*pipe_stdin=*/false);
  if (!spawned) {
    const Texts t = texts_for(wording, label, limit, spawned.error().description);
    return fail(AppError{t.kind, t.spawn_failed});
  }
  const pid_t pid = spawned->pid;
  Fd out(spawned->stdout_fd);
  Fd err(spawned->stderr_fd);
  ::fcntl(out.get(), F_SETFL, O_NONBLOCK);
  ::fcntl(err.get(), F_SETFL, O_NONBLOCK);
  Fd pidfd(open_pidfd(pid));

  std::string out_buf;
  std::string err_buf;
  const auto deadline = Clock::now() + limit;
  int status = 0;
  while (true) {
    // Asked before the deadline is checked, so a child that has just ended counts as finished and
    // not as timed out.
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r < 0) {
      if (errno == EINTR) continue;
      return fail(AppError::other("failed to wait for child: " + system_text(errno)));
    }
    if (r == pid) break;
    if (Clock::now() >= deadline) {
      ::kill(-pid, SIGTERM);
      const auto grace_end = Clock::now() + kTerminateGrace;
      pid_t ended = 0;
      while (ended == 0 && Clock::now() < grace_end) {
        // Output is still read during the grace period, because a child blocked on a full pipe
        // might not get to its clean-up.
        pump(out, err, out_buf, err_buf, pidfd.get(), std::min(kPollInterval, until(grace_end)));
        ended = ::waitpid(pid, &status, WNOHANG);
        if (ended < 0 && errno == EINTR) ended = 0;
      }
      // Whatever of the group is still there (the child or its children).
      kill_group(pid);
      // Still not reaped, so wait without a limit: SIGKILL cannot be ignored, and skipping the
      // wait would leave a zombie.
      if (ended == 0) {
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
      }
      const Texts t = texts_for(wording, label, limit, {});
      return fail(AppError{t.kind, t.timed_out});
    }
    pump(out, err, out_buf, err_buf, pidfd.get(), std::min(kPollInterval, until(deadline)));
  }

  // The child has exited: collect what is still in the pipes. A grandchild
  // that keeps them open does not hold the caller beyond a short bound.
  const auto drain_until = std::min(deadline, Clock::now() + kDrainAfterExit);
  // With a limit of 120 s, a child that exits after 10 s is drained until 12 s at most, one that
  // exits after 119 s only until 120 s. Both pipes closing ends it sooner.
  while ((out.get() >= 0 || err.get() >= 0) && Clock::now() < drain_until) {
    // No pidfd here: that of an exited child stays readable and would turn this wait into a busy
    // loop.
    pump(out, err, out_buf, err_buf, -1, std::min(kPollInterval * 4, until(drain_until)));
  }

  // A child ended by a signal has no exit code and counts as failed.
  const bool success = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (success) {
    // Anything the child wrote to standard error is dropped on success.
    return std::string(trim_unicode_whitespace(decode_utf8_lossy(out_buf)));
  }
  std::string err_text(trim_unicode_whitespace(decode_utf8_lossy(err_buf)));
  const Texts t = texts_for(wording, label, limit, {});
  // The child's own error text is preferred; the general wording is used only when it wrote
  // nothing but whitespace.
  return fail(AppError{t.kind, err_text.empty() ? t.failed : std::move(err_text)});
}

}  // namespace vexlor::process
