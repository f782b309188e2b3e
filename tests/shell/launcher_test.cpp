/*
 * Tests opening a file with the desktop's default application, with a shell script standing in for
 * xdg-open. Each test writes the script it needs into a temporary folder that is the whole PATH,
 * then checks the result of the call or what the script left behind.
 */
#include "shell/launcher.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace vexlor::shell {
namespace {

using testing::TempDir;

// Each test runs as a process of its own before any thread exists, so it may
// point PATH at its fake launcher.
class Launcher : public ::testing::Test {
 protected:
  TempDir temp;
  // The folder replaces PATH instead of going in front of it, so an installed xdg-open is never
  // found. Scripts must therefore keep to shell built-ins or full paths such as /bin/sleep.
  void SetUp() override { ::setenv("PATH", (temp.path() / "bin").c_str(), 1); }
  void launcher(const std::string& body) { temp.write("bin/xdg-open", "#!/bin/sh\n" + body + "\n", true); }
};

TEST_F(Launcher, HandsThePathToTheLauncher) {
  launcher("printf '%s' \"$1\" > \"" + (temp.path() / "opened").string() + "\"");
  ASSERT_TRUE(open_with_default_app("/some where/a b.pdf"));
  EXPECT_EQ(testing::read_file(temp.path() / "opened"), "/some where/a b.pdf");
}

TEST_F(Launcher, AFailingLauncherGivesItsErrorOutput) {
  launcher("echo '  no application knows this file  ' >&2; exit 4");
  EXPECT_EQ(open_with_default_app("/x.pdf").error().display(), "no application knows this file");
  launcher("exit 3");
  EXPECT_EQ(open_with_default_app("/x.pdf").error().display(), "`xdg-open` failed");
}

TEST_F(Launcher, AnApplicationRunInTheForegroundIsLeftRunning) {
  const auto pid_file = temp.path() / "pid";
  // With exec the sleep takes over the shell's pid, so the number written first is the process
  // checked and killed below.
  launcher("echo $$ > \"" + pid_file.string() + "\"; exec /bin/sleep 30");
  const auto start = std::chrono::steady_clock::now();
  // After 300 ms a launcher that is still running counts as a success. The bound of 10 seconds
  // lies well below the 30 second sleep, so waiting for its end would fail the test.
  ASSERT_TRUE(open_with_default_app("/x.pdf", std::chrono::milliseconds(300)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  const pid_t pid = std::stoi(testing::read_file(pid_file));
  EXPECT_EQ(::kill(pid, 0), 0);  // still running
  ::kill(pid, SIGKILL);
}

TEST_F(Launcher, NoLauncherOnPath) {
  // No script is written in this test, so PATH names a folder that holds no launcher.
  EXPECT_EQ(open_with_default_app("/x.pdf").error().display(), "failed to spawn xdg-open: program not found");
}

}  // namespace
}  // namespace vexlor::shell
