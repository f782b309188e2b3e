#include "shell/single_instance.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

using namespace vexlor::shell;

namespace {
constexpr std::string_view kId = "com.vexlor.test";
}

TEST(SingleInstance, SecondLaunchIsHandedToTheFirst) {
  vexlor::testing::TempDir dir;
  auto first = SingleInstance::acquire(dir.path(), kId);
  ASSERT_TRUE(first && *first);
  std::mutex m;
  std::condition_variable cv;
  std::optional<SecondLaunch> got;
  (*first)->serve([&](SecondLaunch l) {
    std::lock_guard lock(m);
    got = std::move(l);
    cv.notify_all();
  });

  auto second = SingleInstance::acquire(dir.path(), kId);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, nullptr);  // the guard is taken
  ASSERT_TRUE(SingleInstance::hand_off(dir.path(), kId, {"/home/u", {"vexlor://auth/callback?code=a b", "--x"}}));
  std::unique_lock lock(m);
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return got.has_value(); }));
  EXPECT_EQ(got->cwd, "/home/u");
  EXPECT_EQ(got->argv, (std::vector<std::string>{"vexlor://auth/callback?code=a b", "--x"}));
}

TEST(SingleInstance, StaleSocketOfACrashedInstanceIsReplaced) {
  vexlor::testing::TempDir dir;
  // What a crash leaves: a socket file nobody listens on, and no lock holder.
  const auto path = dir.path() / (std::string(kId) + "-sic");
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);

  auto first = SingleInstance::acquire(dir.path(), kId);
  ASSERT_TRUE(first && *first);
  bool called = false;
  std::mutex m;
  std::condition_variable cv;
  (*first)->serve([&](SecondLaunch) {
    std::lock_guard lock(m);
    called = true;
    cv.notify_all();
  });
  ASSERT_TRUE(SingleInstance::hand_off(dir.path(), kId, {"/", {}}));
  std::unique_lock lock(m);
  EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return called; }));
}

TEST(SingleInstance, ReleasedGuardCanBeTakenAgain) {
  vexlor::testing::TempDir dir;
  auto first = SingleInstance::acquire(dir.path(), kId);
  ASSERT_TRUE(first && *first);
  (*first)->release();
  auto again = SingleInstance::acquire(dir.path(), kId);
  ASSERT_TRUE(again);
  EXPECT_NE(*again, nullptr);
}

TEST(SingleInstance, SocketIsPrivateToTheUser) {
  vexlor::testing::TempDir dir;
  auto first = SingleInstance::acquire(dir.path(), kId);
  ASSERT_TRUE(first && *first);
  struct stat st{};
  ASSERT_EQ(::stat((dir.path() / (std::string(kId) + "-sic")).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST(SingleInstance, LaunchNestedTooDeepIsRefusedAndServingGoesOn) {
  vexlor::testing::TempDir dir;
  auto first = SingleInstance::acquire(dir.path(), kId);
  ASSERT_TRUE(first && *first);
  std::mutex m;
  std::condition_variable cv;
  std::vector<SecondLaunch> got;
  (*first)->serve([&](SecondLaunch l) {
    std::lock_guard lock(m);
    got.push_back(std::move(l));
    cv.notify_all();
  });

  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, (dir.path() / (std::string(kId) + "-sic")).c_str());
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const std::string deep =
      R"({"cwd":"/","argv":[)" + std::string(100'000, '[') + std::string(100'000, ']') + "]}";
  std::string_view rest = deep;
  while (!rest.empty()) {
    const ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    ASSERT_GT(n, 0);
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  ::shutdown(fd, SHUT_WR);
  char ack = 0;
  EXPECT_EQ(::recv(fd, &ack, 1, 0), 0);  // closed without taking it
  ::close(fd);

  ASSERT_TRUE(SingleInstance::hand_off(dir.path(), kId, {"/after", {"x"}}));
  std::unique_lock lock(m);
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return !got.empty(); }));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].cwd, "/after");
}
