#pragma once
// Stands in for another local user: a child process run under uid and gid
// 65534 (no account needed). Only root can start one; tests skip otherwise.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace vexlor::testing {

constexpr unsigned kOtherUid = 65534;

inline bool can_act_as_other_user() {
  return ::geteuid() == 0 && ::access("/usr/bin/setpriv", X_OK) == 0;
}

// Runs `/bin/sh -c script "$@"` as the other user; true when it exited 0.
// `arg` reaches the script as "$1".
inline bool run_as_other_user(const std::string& script, const std::string& arg) {
  auto quote = [](const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  };
  const std::string command = "/usr/bin/setpriv --reuid=" + std::to_string(kOtherUid) + " --regid=" +
                              std::to_string(kOtherUid) + " --clear-groups /bin/sh -c " + quote(script) + " sh " +
                              quote(arg);
  return std::system(command.c_str()) == 0;
}

// A folder inside `root` that every user may create entries in (like /tmp),
// with `root` opened for passing through.
inline std::filesystem::path shared_folder(const std::filesystem::path& root) {
  ::chmod(root.c_str(), 0755);
  const auto shared = root / "shared";
  std::filesystem::create_directories(shared);
  ::chmod(shared.c_str(), 01777);
  return shared;
}

}  // namespace vexlor::testing
