#include "vault/beneath.hpp"

#include "vault/paths.hpp"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace vexlor::vault::detail {
namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// When opening `name` failed with `err`, tells a link in its place from other faults.
int classify(int dir, const std::string& name, int err) {
  if (err == ELOOP || err == ENOTDIR || err == EMLINK) {
    struct stat st{};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) return ELOOP;
    if (err == ELOOP) return ENOTDIR;  // never report a loop that is not a link of ours
  }
  return err;
}

// A short hidden name, unique within this process and unlikely across them.
std::string temp_name() {
  static std::atomic<unsigned> counter{0};
  const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  return ".vexlor-tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + "-" +
         std::to_string(ticks);
}

// Writes `bytes` to a new file named `temp` in `dir`, flushed to disk, with
// `mode` when given. Where the file system allows, the file stays unnamed until
// it is complete, so no half-written file ever has a name. Answers an errno.
int write_temp(int dir, const std::string& temp, std::string_view bytes, std::optional<mode_t> mode) {
  for (const bool unnamed : {true, false}) {
    const int raw = unnamed ? ::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666)
                            : ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (raw < 0) {
      if (unnamed) continue;  // no O_TMPFILE here
      return errno;
    }
    UniqueFd fd(raw);
    int err = 0;
    for (std::size_t done = 0; err == 0 && done < bytes.size();) {
      const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
      if (n >= 0) {
        done += static_cast<std::size_t>(n);
      } else if (errno != EINTR) {
        err = errno;
      }
    }
    if (err == 0 && mode && ::fchmod(fd.get(), *mode) != 0) err = errno;
    if (err == 0 && ::fsync(fd.get()) != 0) err = errno;
    if (unnamed) {
      if (err != 0) return err;
      const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
      if (::linkat(AT_FDCWD, self.c_str(), dir, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
      continue;  // no /proc: write it again under its name
    }
    if (err != 0) ::unlinkat(dir, temp.c_str(), 0);
    return err;
  }
  return EINVAL;
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = std::exchange(o.fd_, -1);
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

FsResult open_in(int dir, const std::string& name, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::openat(dir, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(classify(dir, name, errno));
  return UniqueFd(fd);
}

FsResult open_dir_beneath(const std::filesystem::path& base, const std::filesystem::path& relative, bool create) {
  UniqueFd dir(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return std::unexpected(errno);
  for (const auto& segment : relative) {
    const std::string name = segment.string();
    if (create && ::mkdirat(dir.get(), name.c_str(), 0777) != 0 && errno != EEXIST) return std::unexpected(errno);
    auto next = open_in(dir.get(), name, kDirFlags);
    if (!next) return next;
    dir = std::move(*next);
  }
  return dir;
}

std::expected<std::string, int> read_regular(int fd, std::size_t max_bytes, bool nowait, struct stat* st_out) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) return std::unexpected(errno);
  if (st_out != nullptr) *st_out = st;
  if (S_ISDIR(st.st_mode)) return std::unexpected(EISDIR);
  if (!S_ISREG(st.st_mode)) return std::unexpected(kNotRegularFile);
  if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > max_bytes) return std::unexpected(kTooLarge);
  int err = 0;
  std::string data;
  // To the size the file has now (never more, however it grows meanwhile),
  // into a buffer that is not cleared first (the read fills it).
  data.resize_and_overwrite(static_cast<std::size_t>(st.st_size), [&](char* buf, std::size_t size) {
    std::size_t used = 0;
    while (used < size) {
      iovec part{buf + used, size - used};
      const ssize_t n = ::preadv2(fd, &part, 1, static_cast<off_t>(used), nowait ? RWF_NOWAIT : 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) err = errno;
      if (n <= 0) break;
      used += static_cast<std::size_t>(n);
    }
    return used;
  });
  if (err != 0) return std::unexpected(err);
  return data;
}

AppError read_error(int err, const std::filesystem::path& relative, std::size_t max_bytes) {
  if (err == kNotRegularFile) return AppError::io("not a regular file: " + relative.generic_string());
  if (err == kTooLarge) {
    return AppError::message("file is too large to read: " + relative.generic_string() + " (the limit is " +
                             std::to_string(max_bytes) + " bytes)");
  }
  return fs_error(err, relative);
}

AppError fs_error(int err, const std::filesystem::path& relative) {
  if (err == ELOOP) return symlink_refused(relative);
  return AppError::io_errno(err);
}

Result<std::optional<std::string>> read_file_beneath(const std::filesystem::path& base,
                                                     const std::filesystem::path& relative, bool missing_ok,
                                                     std::size_t max_bytes) {
  auto dir = open_dir_beneath(base, relative.parent_path(), false);
  FsResult file = dir ? open_in(dir->get(), relative.filename().string(), kReadFlags) : std::move(dir);
  if (!file) {
    if (file.error() == ENOENT && missing_ok) return std::nullopt;
    return fail(fs_error(file.error(), relative));
  }
  auto data = read_regular(file->get(), max_bytes, false);
  if (!data) return fail(read_error(data.error(), relative, max_bytes));
  return std::optional<std::string>(std::move(*data));
}

Status write_file_beneath(const std::filesystem::path& base, const std::filesystem::path& relative,
                          std::string_view bytes) {
  auto dir = open_dir_beneath(base, relative.parent_path(), true);
  if (!dir) return fail(fs_error(dir.error(), relative));
  const std::string target = relative.filename().string();
  // A file being replaced keeps its permissions (an executable script stays one).
  struct stat old{};
  const bool replacing = ::fstatat(dir->get(), target.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  if (replacing && S_ISLNK(old.st_mode)) return fail(symlink_refused(relative));

  const std::string temp = temp_name();
  const std::optional<mode_t> mode = replacing && S_ISREG(old.st_mode) ? std::optional<mode_t>(old.st_mode & 07777)
                                                                     : std::nullopt;
  if (const int err = write_temp(dir->get(), temp, bytes, mode); err != 0) return fail(fs_error(err, relative));
  if (::renameat(dir->get(), temp.c_str(), dir->get(), target.c_str()) != 0) {
    const int err = errno;
    ::unlinkat(dir->get(), temp.c_str(), 0);
    return fail(AppError::io_errno(err));
  }
  ::fsync(dir->get());
  return ok();
}

}  // namespace vexlor::vault::detail
