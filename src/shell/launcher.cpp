#include "shell/launcher.hpp"

#include "process/runner.hpp"
#include "process/text.hpp"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <thread>

namespace vexlor::shell {

namespace {

constexpr const char* kLauncher = "xdg-open";

// Reads what is there; false once the pipe has ended.
bool read_some(int fd, std::string* into) {
  std::array<char, 4096> buffer{};
  const ssize_t n = ::read(fd, buffer.data(), buffer.size());
  if (n > 0) {
    if (into != nullptr && into->size() < 64 * 1024) into->append(buffer.data(), static_cast<std::size_t>(n));
    return true;
  }
  return n < 0 && (errno == EINTR || errno == EAGAIN);
}

// Drains both pipes to their end and reaps the child; for a launcher that
// went on running the application.
void reap_later(process::Child child) {
  std::thread([child] {
    std::array<pollfd, 2> fds{{{child.stdout_fd, POLLIN, 0}, {child.stderr_fd, POLLIN, 0}}};
    int open_pipes = 2;
    while (open_pipes > 0 && ::poll(fds.data(), fds.size(), -1) >= 0) {
      for (auto& p : fds) {
        if (p.fd >= 0 && p.revents != 0 && !read_some(p.fd, nullptr)) {
          ::close(p.fd);
          p.fd = -1;
          --open_pipes;
        }
      }
    }
    for (auto& p : fds) {
      if (p.fd >= 0) ::close(p.fd);
    }
    int status = 0;
    while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace

Status open_with_default_app(const std::filesystem::path& file, std::chrono::milliseconds settle) {
  process::ProcessDescription launcher;
  launcher.program = kLauncher;
  launcher.args = {file.string()};
  auto child = process::spawn(launcher, false);
  if (!child) return fail(AppError::other("failed to spawn " + std::string(kLauncher) + ": " + child.error().description));

  std::string errors;
  std::array<pollfd, 2> fds{{{child->stdout_fd, POLLIN, 0}, {child->stderr_fd, POLLIN, 0}}};
  const auto deadline = std::chrono::steady_clock::now() + settle;
  int status = 0;
  pid_t ended = 0;
  while (ended == 0 && std::chrono::steady_clock::now() < deadline) {
    if (::poll(fds.data(), fds.size(), 30) > 0) {
      for (std::size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].fd >= 0 && fds[i].revents != 0 && !read_some(fds[i].fd, i == 1 ? &errors : nullptr)) {
          fds[i].fd = -1;  // ended; still closed below
        }
      }
    }
    ended = ::waitpid(child->pid, &status, WNOHANG);
    if (ended < 0 && errno != EINTR) break;
    if (ended < 0) ended = 0;
  }
  if (ended == 0) {
    reap_later(*child);
    return ok();
  }
  // The launcher has ended; take what its error output still holds without
  // waiting for any application it started that keeps the pipe open.
  while (fds[1].fd >= 0 && ::poll(&fds[1], 1, 0) > 0 && read_some(fds[1].fd, &errors)) {
  }
  ::close(child->stdout_fd);
  ::close(child->stderr_fd);
  if (ended > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) return ok();
  std::string text(process::trim_unicode_whitespace(process::decode_utf8_lossy(errors)));
  if (text.empty()) text = "`" + std::string(kLauncher) + "` failed";
  return fail(AppError::other(std::move(text)));
}

}  // namespace vexlor::shell
