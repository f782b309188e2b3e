#include "core/app_paths.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

namespace vexlor {
namespace {

mode_t mode_of(const std::filesystem::path& p) {
  struct stat st{};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

TEST(AppPaths, TheApplicationDataFolderIsPrivate) {
  testing::TempDir dir;
  // A permissive umask must not widen it.
  const mode_t old_mask = ::umask(0);
  ::setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
  const auto app = app_data_dir();
  EXPECT_EQ(app, dir.path() / "data" / "com.vexlor.desktop");
  EXPECT_EQ(mode_of(app), 0700u);

  // A folder left readable by an earlier version is narrowed.
  ::chmod(app.c_str(), 0755);
  EXPECT_EQ(app_data_dir(), app);
  EXPECT_EQ(mode_of(app), 0700u);
  ::umask(old_mask);
  ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace vexlor
