#pragma once
// One running instance per user. The first instance holds an exclusive lock
// ("{identifier}-sim") and listens on a Unix socket ("{identifier}-sic"), both in
// a private folder of the user (see `single_instance_dir`). A later launch
// finds the lock taken, hands its working folder and arguments over the
// socket and ends. Both ends check that the other is the same user
// (SO_PEERCRED). A socket left behind by a crashed instance is replaced: the
// kernel released its lock.

#include "core/app_error.hpp"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vexlor::shell {

struct SecondLaunch {
  std::string cwd;
  std::vector<std::string> argv;
};

// The folder holding the guard's lock and socket (created when missing):
// $XDG_RUNTIME_DIR when it is a folder of this user closed to others, else
// "{identifier}-siw" (mode 0700) in $XDG_CACHE_HOME or ~/.cache.
Result<std::filesystem::path> single_instance_dir(std::string_view identifier);
// The same from the given environment values (each may be null).
Result<std::filesystem::path> single_instance_dir(std::string_view identifier, const char* runtime_dir,
                                                  const char* cache_home, const char* home);

class SingleInstance {
 public:
  // Takes the guard; nothing when another instance holds it.
  static Result<std::unique_ptr<SingleInstance>> acquire(const std::filesystem::path& dir,
                                                         std::string_view identifier);
  // Hands a launch to the running instance; success once it acknowledged.
  static Status hand_off(const std::filesystem::path& dir, std::string_view identifier, const SecondLaunch& launch);

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Serves later launches on a thread of its own; `on_launch` runs there.
  void serve(std::function<void(SecondLaunch)> on_launch);
  // Gives up the guard (before the process replaces itself on restart).
  void release();

 private:
  SingleInstance(int lock_fd, int listen_fd, std::filesystem::path socket_path);
  void serve_loop();

  int lock_fd_ = -1;
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::filesystem::path socket_path_;
  std::function<void(SecondLaunch)> on_launch_;
  std::thread thread_;
};

}  // namespace vexlor::shell
