/*
 * Checks two ways of turning a program name into a path: choosing one line from the output of a
 * lookup command, and walking a PATH-style string. The first works on text alone, while the second
 * runs against real files in a temporary folder.
 */
#include "process/locator.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

namespace vexlor::process {
namespace {

TEST(PickWhereLine, AppliesTheExtensionRule) {
  // A line with an extension, such as npx.cmd, wins over an earlier bare npx, but a bare name is
  // still returned when it is the only one. Between a.bat and a.exe the earlier line wins.
  struct Case {
    const char* output;
    std::optional<std::string> picked;
  } cases[] = {
      {"C:\\n\\npx\r\nC:\\n\\npx.cmd\r\n", "C:\\n\\npx.cmd"},
      {"C:\\a\\claude.EXE\n", "C:\\a\\claude.EXE"},
      {"C:\\a\\tool\n", "C:\\a\\tool"},
      {"\n  \r\n  C:\\b\\node \r\n\n", "C:\\b\\node"},
      {"C:\\x\\a.bat\nC:\\x\\a.exe\n", "C:\\x\\a.bat"},
      {"", std::nullopt},
      {" \r\n\r\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(pick_where_line(c.output), c.picked) << c.output;
}

TEST(SearchPath, TakesTheFirstAbsoluteExecutableRegularFile) {
  testing::TempDir dir;
  dir.write("plain/tool", "not executable");
  dir.write("folder/tool/inner", "a folder named like the tool");
  const auto good = dir.write("bin/tool", "#!/bin/sh\n", true);
  dir.write("later/tool", "#!/bin/sh\n", true);
  const std::string root = dir.path().string();
  // Each entry before bin fails for its own reason: empty, relative, missing, not executable, or a
  // folder called tool. The entry later also holds a match, so the result shows that the first hit
  // wins.
  const std::string path = ":relative:" + root + "/missing:" + root + "/plain:" + root + "/folder:" + root +
                           "/bin:" + root + "/later";
  EXPECT_EQ(search_path("tool", path), good);
  EXPECT_EQ(search_path("tool", "bin:relative"), std::nullopt);
  EXPECT_EQ(search_path("absent", path), std::nullopt);
  EXPECT_EQ(search_path("../bin/tool", path), std::nullopt);
}

}  // namespace
}  // namespace vexlor::process
