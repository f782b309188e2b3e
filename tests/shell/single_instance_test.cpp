/*
 * Checks that one instance per id and folder holds the guard, and that later launches pass their
 * working directory and arguments to it over a Unix socket. The usual path is acquire, then serve
 * with a callback, then hand_off from the later launch; the callback's result is awaited under a
 * mutex and condition variable. Other tests prepare the file system or the peer by hand: a
 * leftover socket, malformed input, folders with different owners and modes, or a listener run by
 * another user. Those that need a second user depend on root and are skipped or shortened without
 * it.
 */
#include "shell/single_instance.hpp"

#include "support/other_user.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

using namespace vexlor::shell;

namespace {
// Also the stem of the file names the tests build themselves: "-sic" is appended for the socket
// and "-siw" for the fallback folder.
constexpr std::string_view kId = "com.vexlor.test";
}

TEST(SingleInstance, SecondLaunchIsHandedToTheFirst) {
  vexlor::testing::TempDir dir;
  auto first = SingleInstance::acquire(dir.path(), kId);
  // Two levels are checked: the result may hold an error, and a successful result may still hold a
  // null pointer, which means that another instance has the guard.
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
  // The space inside the first argument shows that argument boundaries survive the transfer.
  ASSERT_TRUE(SingleInstance::hand_off(dir.path(), kId, {"/home/u", {"vexlor://auth/callback?code=a b", "--x"}}));
  std::unique_lock lock(m);
  // The predicate covers a callback that ran before the wait began; the timeout turns a lost
  // launch into a failure instead of a hang.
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
  // strcpy does no length check, so the temporary directory must be short. Under /tmp the path has
  // 43 characters, within the 108 bytes Linux gives sun_path.
  std::strcpy(addr.sun_path, path.c_str());
  // Binding creates the socket file, and closing the descriptor does not remove it, so the path
  // remains with no listener behind it.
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
  // The first object is still alive here, so it is release() and not its destructor that frees the
  // guard.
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
  // The mask keeps the group and other bits: 0600 gives 0, while 0644 would give 044 and fail.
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

  // Connects directly instead of through hand_off, which takes a SecondLaunch and could not
  // express this nesting.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, (dir.path() / (std::string(kId) + "-sic")).c_str());
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Brackets are balanced, so the text is valid JSON of 200,021 bytes and only its depth can be
  // the reason for refusal.
  const std::string deep =
      R"({"cwd":"/","argv":[)" + std::string(100'000, '[') + std::string(100'000, ']') + "]}";
  std::string_view rest = deep;
  while (!rest.empty()) {
    // A stream socket may take only part of the data, hence the loop. MSG_NOSIGNAL makes a closed
    // peer show up as a failed send instead of a SIGPIPE that would kill the test process.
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
  // A single entry proves that the refused launch never reached the callback.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].cwd, "/after");
}

TEST(SingleInstance, FolderIsTheRuntimeOneOnlyWhenItIsPrivatelyOurs) {
  vexlor::testing::TempDir tmp;
  const auto shared = vexlor::testing::shared_folder(tmp.path());
  const auto own = tmp.path() / "run-own";
  const auto open_to_all = tmp.path() / "run-open";
  for (const auto& d : {own, open_to_all}) std::filesystem::create_directory(d);
  ::chmod(own.c_str(), 0700);
  ::chmod(open_to_all.c_str(), 0755);
  // Not created here, so single_instance_dir has to make both this folder and the fallback inside
  // it.
  const auto cache = tmp.path() / "cache";
  const auto fallback = cache / (std::string(kId) + "-siw");

  // Each pair is the runtime folder value and the folder expected back; the empty string is passed
  // on as a null pointer in the loop.
  std::vector<std::pair<std::string, std::filesystem::path>> cases = {
      {own.string(), own},
      {open_to_all.string(), fallback},
      {"relative/run", fallback},
      {"", fallback},
  };
  if (vexlor::testing::can_act_as_other_user()) {
    // Another user made the folder the variable names (mode 0700, theirs).
    const auto theirs = shared / "run-theirs";
    // The mode is the same 0700 as in the accepted case, so ownership alone must cause the
    // fallback.
    ASSERT_TRUE(vexlor::testing::run_as_other_user("mkdir -m 700 \"$1\"", theirs.string()));
    cases.emplace_back(theirs.string(), fallback);
  }
  for (const auto& [runtime, expected] : cases) {
    SCOPED_TRACE(runtime);
    auto dir = single_instance_dir(kId, runtime.empty() ? nullptr : runtime.c_str(), cache.c_str(), "/nonexistent");
    ASSERT_TRUE(dir) << dir.error().display();
    EXPECT_EQ(*dir, expected);
    struct stat st{};
    ASSERT_EQ(::lstat(dir->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The guard works there: a second launch reaches the first.
    auto first = SingleInstance::acquire(*dir, kId);
    // The guard ends with the loop body, which lets the next row using the same fallback folder
    // acquire it again.
    ASSERT_TRUE(first && *first);
    (*first)->serve([](SecondLaunch) {});
    EXPECT_TRUE(SingleInstance::hand_off(*dir, kId, {"/", {}}));
  }

  // No XDG_CACHE_HOME: ~/.cache, made private when we create it.
  const auto home = tmp.path() / "home";
  std::filesystem::create_directory(home);
  auto from_home = single_instance_dir(kId, nullptr, nullptr, home.c_str());
  ASSERT_TRUE(from_home);
  EXPECT_EQ(*from_home, home / ".cache" / (std::string(kId) + "-siw"));
  struct stat st{};
  ASSERT_EQ(::stat((home / ".cache").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // With no runtime, cache or home folder there is nothing to build a path from, and the result is
  // an error.
  EXPECT_FALSE(single_instance_dir(kId, nullptr, nullptr, nullptr));
}

TEST(SingleInstance, ArgumentsAreNotHandedToAnotherUsersSocket) {
  if (!vexlor::testing::can_act_as_other_user()) GTEST_SKIP() << "needs root to start another user's process";
  vexlor::testing::TempDir tmp;
  const auto shared = vexlor::testing::shared_folder(tmp.path());
  const auto socket_path = shared / (std::string(kId) + "-sic");
  // The ready pipe tells the parent that the child is listening; the result pipe brings back the
  // number of bytes the child received.
  int ready[2];
  int result[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(result), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Another user listening where our launch looks: counts what it receives.
    ::alarm(20);
    // Groups and gid go first because changing them needs the root rights that setresuid gives up.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) {
      ::_exit(2);
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, socket_path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) ::_exit(3);
    (void)!::write(ready[1], "r", 1);
    const int peer = ::accept(fd, nullptr, nullptr);
    char buf[4096];
    long total = 0;
    for (ssize_t n; (n = ::read(peer, buf, sizeof buf)) > 0;) total += n;
    const std::string count = std::to_string(total);
    (void)!::write(result[1], count.data(), count.size());
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(result[1]);
  char r = 0;
  // Blocks until the child listens. The parent has closed its write end, so a child that exits
  // early makes this read return 0 instead of hanging.
  ASSERT_EQ(::read(ready[0], &r, 1), 1);

  auto handed = SingleInstance::hand_off(shared, kId, {"/home/u", {"vexlor://auth/callback?code=secret"}});
  ASSERT_FALSE(handed);
  EXPECT_EQ(handed.error().display(), "the single-instance socket belongs to another user");
  char buf[32] = {};
  ASSERT_GT(::read(result[0], buf, sizeof buf - 1), 0);
  EXPECT_STREQ(buf, "0");  // not one byte of the launch reached it
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Exit codes 2 and 3 mean the child's setup failed; death by the alarm fails WIFEXITED.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(ready[0]);
  ::close(result[0]);
}
