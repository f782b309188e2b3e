#pragma once
// File access below a vault's working folder that never follows a symbolic
// link: every folder on the way is opened with O_NOFOLLOW relative to the one
// before, so a link swapped in after the path check is still refused.

#include "core/app_error.hpp"

#include <sys/stat.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vexlor::vault::detail {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();
  [[nodiscard]] int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// An errno, with ELOOP meaning "a symbolic link was met".
using FsResult = std::expected<UniqueFd, int>;

// Opens the folder `relative` below `base` (an empty path gives `base`);
// with `create`, missing folders are made on the way.
FsResult open_dir_beneath(const std::filesystem::path& base, const std::filesystem::path& relative, bool create);

// Opens `name` in `dir` without following a link in its place.
FsResult open_in(int dir, const std::string& name, int flags, mode_t mode = 0);

// Reads the whole file; `st` receives its metadata.
std::expected<std::string, int> read_fd(int fd, struct stat* st = nullptr);

// Turns an errno of the calls above into the operation's failure.
AppError fs_error(int err, const std::filesystem::path& relative);

// Reads the file at `relative`; a missing file (or folder on the way) gives
// nothing when `missing_ok`, else an Io error.
Result<std::optional<std::string>> read_file_beneath(const std::filesystem::path& base,
                                                     const std::filesystem::path& relative, bool missing_ok);

// Replaces the file at `relative` with `bytes` through a temporary file in the
// same folder (written, flushed to disk, renamed), creating missing folders.
Status write_file_beneath(const std::filesystem::path& base, const std::filesystem::path& relative,
                          std::string_view bytes);

}  // namespace vexlor::vault::detail
