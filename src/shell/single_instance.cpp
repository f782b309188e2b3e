/*
 * Lets the first launch keep a lock and a Unix socket while later launches send it their working
 * folder and arguments. A launch picks the folder with `single_instance_dir`, then calls
 * `acquire`: a guard means it is first and may `serve`, a null guard means it should call
 * `hand_off`. The two sides meet only through paths, so both must resolve the same folder and
 * identifier. One connection carries one JSON message, ended by the sender closing its writing
 * side and answered with "1". `release` stops the serving thread before it gives up socket and
 * lock.
 */
#include "shell/single_instance.hpp"

#include "core/json_depth.hpp"
#include "shell/command.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace vexlor::shell {

namespace {

constexpr std::size_t kMaxMessage = 1 << 20;

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string p = path.string();
  // The terminating zero must fit too: with the 108 bytes Linux gives `sun_path`, a path of 107
  // characters passes and one of 108 is refused.
  if (p.size() >= sizeof addr.sun_path) return fail(AppError::other("socket path too long: " + p));
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  return addr;
}

void set_timeout(int fd, std::chrono::milliseconds ms) {
  // Splits the time into seconds and microseconds: 2500 ms becomes 2 s and 500000 µs.
  timeval tv{static_cast<time_t>(ms.count() / 1000), static_cast<suseconds_t>((ms.count() % 1000) * 1000)};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a peer that has gone away into an error return; without it SIGPIPE would
    // end the process. A send may take only part of the data, hence the loop.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

namespace {

// A folder of this user, not a link, that no one else may enter.
bool private_to_us(const std::filesystem::path& dir) {
  struct stat st{};
  // `lstat` looks at a link itself, so a link to a good folder fails S_ISDIR. Mode 0700 passes;
  // 0750 leaves 050 under the mask and fails.
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

Result<std::filesystem::path> single_instance_dir(std::string_view identifier, const char* runtime_dir,
                                                  const char* cache_home, const char* home) {
  // The session's runtime folder, but only one that is really ours: a value
  // pointing at a folder someone else made would let them take the socket.
  if (runtime_dir != nullptr && runtime_dir[0] == '/' && private_to_us(runtime_dir)) {
    return std::filesystem::path(runtime_dir);
  }
  // Else a private folder in the user's cache folder, which no other user can
  // create ahead of us (unlike a predictable name in the shared /tmp).
  std::filesystem::path cache;
  // Relative values count as unset, since they would name a different folder for each working
  // directory.
  if (cache_home != nullptr && cache_home[0] == '/') cache = cache_home;
  else if (home != nullptr && home[0] == '/') cache = std::filesystem::path(home) / ".cache";
  else return fail(AppError::other("no private folder for the single-instance guard: neither XDG_RUNTIME_DIR, "
                                   "XDG_CACHE_HOME nor HOME is usable"));
  std::error_code ec;
  if (!std::filesystem::exists(cache, ec)) {
    std::filesystem::create_directories(cache, ec);
    if (ec) return fail(AppError::io(ec));
    ::chmod(cache.c_str(), 0700);  // a cache folder we made is the user's alone
  }
  const auto dir = cache / (std::string(identifier) + "-siw");
  // An existing folder is the normal case from the second start on. EEXIST says nothing about who
  // made it or whether it is a folder, so the check below covers both cases.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(AppError::io_errno(errno));
  if (!private_to_us(dir)) return fail(AppError::other("unsafe single-instance folder: " + dir.string()));
  return dir;
}

Result<std::filesystem::path> single_instance_dir(std::string_view identifier) {
  return single_instance_dir(identifier, std::getenv("XDG_RUNTIME_DIR"), std::getenv("XDG_CACHE_HOME"),
                             std::getenv("HOME"));
}

// Takes over both descriptors. The pipe is what lets `release` wake the thread out of its endless
// poll.
SingleInstance::SingleInstance(int lock_fd, int listen_fd, std::filesystem::path socket_path)
    : lock_fd_(lock_fd), listen_fd_(listen_fd), socket_path_(std::move(socket_path)) {
  if (::pipe2(stop_pipe_, O_CLOEXEC) != 0) stop_pipe_[0] = stop_pipe_[1] = -1;
}

Result<std::unique_ptr<SingleInstance>> SingleInstance::acquire(const std::filesystem::path& dir,
                                                                std::string_view identifier) {
  const auto lock_path = dir / (std::string(identifier) + "-sim");
  // The kernel ties the lock to this open file, so it lasts until the descriptor closes. O_CLOEXEC
  // keeps programs started from here from holding it on.
  const int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) return fail(AppError::io_errno(errno));
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved first because `close` may overwrite errno.
    const int err = errno;
    ::close(lock_fd);
    // A null guard inside a successful result means another instance runs; real errors take the
    // failure path.
    if (err == EWOULDBLOCK) return std::unique_ptr<SingleInstance>();
    return fail(AppError::io_errno(err));
  }
  // We hold the lock: any socket there is a crashed instance's.
  const auto socket_path = dir / (std::string(identifier) + "-sic");
  auto addr = socket_address(socket_path);
  if (!addr) {
    ::close(lock_fd);
    return fail(addr.error());
  }
  ::unlink(socket_path.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The socket file gets its mode from the umask at `bind`, so it is closed to others from the
  // moment it exists. The umask belongs to the whole process and is put back at once.
  const mode_t old_mask = ::umask(077);
  const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0;
  ::umask(old_mask);
  if (!bound || ::listen(fd, 16) != 0) {
    const int err = errno;
    if (fd >= 0) ::close(fd);
    ::close(lock_fd);
    return fail(AppError::io_errno(err));
  }
  return std::unique_ptr<SingleInstance>(new SingleInstance(lock_fd, fd, socket_path));
}

Status SingleInstance::hand_off(const std::filesystem::path& dir, std::string_view identifier,
                                const SecondLaunch& launch) {
  auto addr = socket_address(dir / (std::string(identifier) + "-sic"));
  if (!addr) return fail(addr.error());
  // Arguments need not be UTF-8; `replace` substitutes bad bytes where `dump` would otherwise
  // throw.
  const std::string message = Json{{"cwd", launch.cwd}, {"argv", launch.argv}}.dump(
      -1, ' ', false, Json::error_handler_t::replace);
  // The running instance binds its socket right after taking the lock; give a
  // starting one a moment.
  int last_error = 0;
  // Up to 100 tries with 50 ms pauses, about 5 seconds in all. Only a failed connect is retried;
  // once connected, the first outcome is final.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(AppError::io_errno(errno));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0) {
      // The arguments may carry sign-in codes: only our own user's instance
      // gets them.
      ucred cred{};
      socklen_t len = sizeof cred;
      if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::geteuid()) {
        ::close(fd);
        return fail(AppError::other("the single-instance socket belongs to another user"));
      }
      set_timeout(fd, std::chrono::seconds(5));
      char ack = 0;
      // The message has no length prefix: shutting down the writing side marks its end, and the
      // other side discards a message that stops without it.
      const bool sent = write_all(fd, message) && ::shutdown(fd, SHUT_WR) == 0;
      const bool acknowledged = sent && ::recv(fd, &ack, 1, 0) == 1 && ack == '1';
      ::close(fd);
      if (acknowledged) return ok();
      return fail(AppError::other("the running instance did not take the launch"));
    }
    last_error = errno;
    ::close(fd);
    ::usleep(50'000);
  }
  return fail(AppError::io_errno(last_error));
}

// Call at most once: assigning over a running thread would terminate the process. The callback is
// stored before the thread starts, so the loop can read it without a lock.
void SingleInstance::serve(std::function<void(SecondLaunch)> on_launch) {
  on_launch_ = std::move(on_launch);
  thread_ = std::thread([this] { serve_loop(); });
}

void SingleInstance::serve_loop() {
  while (true) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Looked at before the listening socket, so waiting launches can't delay a stop.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::geteuid()) {
      std::cerr << "single instance: refused a launch from another user\n";
      ::close(fd);
      continue;
    }
    // Connections are handled one after another, so a silent client would hold up later launches;
    // a receive that waits two seconds fails and ends its turn.
    set_timeout(fd, std::chrono::seconds(2));
    std::string message;
    char buf[4096];
    bool complete = false;
    // Leaving because the size passed the limit keeps `complete` false, as does a timeout; only an
    // orderly end of stream sets it.
    while (message.size() <= kMaxMessage) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        complete = n == 0;
        break;
      }
      message.append(buf, static_cast<std::size_t>(n));
    }
    // An incomplete message becomes a null document, which fails the object test below.
    const Json doc = complete ? parse_untrusted_json<Json>(message) : Json();
    SecondLaunch launch;
    bool valid = doc.is_object() && doc.contains("cwd") && doc["cwd"].is_string() && doc.contains("argv") &&
                 doc["argv"].is_array();
    if (valid) {
      launch.cwd = doc["cwd"].get<std::string>();
      for (const auto& a : doc["argv"]) {
        if (!a.is_string()) valid = false;
        else launch.argv.push_back(a.get<std::string>());
      }
    }
    if (valid) {
      // Acknowledged before the callback runs, so a slow callback can't use up the sender's five
      // seconds. The sender's success therefore means taken over, not finished.
      write_all(fd, "1");
      ::close(fd);
      if (on_launch_) on_launch_(std::move(launch));
    } else {
      ::close(fd);
    }
  }
}

// Must not be called from `on_launch`, which runs on the very thread joined here. Joining first
// also ensures that the loop no longer uses the listening socket when it closes.
void SingleInstance::release() {
  if (thread_.joinable()) {
    if (stop_pipe_[1] >= 0) (void)!::write(stop_pipe_[1], "x", 1);
    thread_.join();
  }
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    ::unlink(socket_path_.c_str());
    // Marks it as given up, so the destructor's call after an explicit one does nothing. The
    // socket file goes while the lock is still held; later, the unlink could remove a successor's
    // socket.
    listen_fd_ = -1;
  }
  if (lock_fd_ >= 0) {
    ::close(lock_fd_);
    lock_fd_ = -1;
  }
}

SingleInstance::~SingleInstance() {
  release();
  for (int& fd : stop_pipe_) {
    if (fd >= 0) ::close(fd);
  }
}

}  // namespace vexlor::shell
