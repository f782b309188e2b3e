#pragma once
// File access below a vault's working folder that never follows a symbolic
// link: every folder on the way is opened with O_NOFOLLOW relative to the one
// before, so a link swapped in after the path check is still refused.

#include "core/app_error.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstddef>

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

// Failures of `read_regular` besides errno values.
inline constexpr int kNotRegularFile = -1;
inline constexpr int kTooLarge = -2;

// Reads the regular file `fd` to the size it has now, refusing one larger
// than `max_bytes` before reading anything (kTooLarge), a folder (EISDIR) and
// any other kind of file (kNotRegularFile: a FIFO would never end). With
// `nowait` the data comes from the page cache only and a read that would wait
// fails. `st` receives the metadata whenever it could be read.
std::expected<std::string, int> read_regular(int fd, std::size_t max_bytes, bool nowait, struct stat* st = nullptr);

// The flags every file to be read is opened with: without waiting for a FIFO's
// writer (its kind is checked after opening); reads of a regular file are not
// affected.
inline constexpr int kReadFlags = O_RDONLY | O_NONBLOCK;

// Turns an errno of the calls above into the operation's failure.
AppError fs_error(int err, const std::filesystem::path& relative);

// The failure of a read refused by `read_regular` (or any other errno).
AppError read_error(int err, const std::filesystem::path& relative, std::size_t max_bytes);

// Reads the regular file at `relative` of at most `max_bytes`; a missing file
// (or folder on the way) gives nothing when `missing_ok`, else an Io error.
Result<std::optional<std::string>> read_file_beneath(const std::filesystem::path& base,
                                                     const std::filesystem::path& relative, bool missing_ok,
                                                     std::size_t max_bytes);

// Replaces the file at `relative` with `bytes` through a temporary file in
// `base`/.git/vexlor-tmp (written, flushed to disk, renamed into place),
// creating missing folders. `base` is a vault's working folder.
Status write_file_beneath(const std::filesystem::path& base, const std::filesystem::path& relative,
                          std::string_view bytes);

// Refuses the names that `relative` would newly create below `base` (the
// first segment that does not exist and every one after it): one that differs
// from an existing sibling only in letter case or Unicode normalisation, and
// one holding a bidirectional control or zero-width character. Existing
// entries on the way are not judged, so files of such names stay usable. A
// sibling named as `renamed` (the source of a move) does not count. `raw` is
// the path as the caller gave it, for the failure's text.
Status check_new_names(const std::filesystem::path& base, const std::filesystem::path& relative,
                       std::string_view raw, const std::filesystem::path& renamed = {});

// Removes the temporary files that writers which no longer run left in the
// vault `base`; the second form does so once per vault and process.
void sweep_temp_files(const std::filesystem::path& base);
void sweep_temp_files_once(const std::filesystem::path& base);

// Test hooks: act as if the file system had no O_TMPFILE (as NFS and FUSE),
// and call `hook` when a named temporary file holds half of its bytes.
void set_tmpfile_unsupported_for_testing(bool unsupported);
void set_partial_write_hook_for_testing(void (*hook)());

}  // namespace vexlor::vault::detail
