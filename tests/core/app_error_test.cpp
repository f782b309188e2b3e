/*
 * Checks the text shown for each kind of application error, and how a lock behaves once a holder
 * has failed or poisoned it on purpose.
 */
#include "core/app_error.hpp"
#include "core/poison_lock.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>

namespace vexlor {
namespace {

TEST(AppError, DisplayPrefixesGitAndIoOnly) {
  struct Case {
    AppError error;
    const char* shown;
  } cases[] = {
      {AppError::message("vault not found: a"), "vault not found: a"},
      {AppError::git("`git status` failed"), "git: `git status` failed"},
      {AppError::io_errno(ENOENT), "io: No such file or directory"},
      {AppError::other("agent runs lock poisoned"), "agent runs lock poisoned"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.display(), c.shown);
}

TEST(PoisonLock, HolderThatFailsPoisonsTheLock) {
  PoisonLock<int> lock(1);
  // The guard is a temporary released at the end of this statement, so the block below can take
  // the lock again.
  ASSERT_TRUE(lock.lock().has_value());
  try {
    auto guard = lock.lock();
    ASSERT_TRUE(guard.has_value());
    **guard = 2;
    // Throwing while the guard is alive poisons the lock; afterwards lock() gives an error, so the
    // half-finished value 2 is not handed out.
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(lock.is_poisoned());
  EXPECT_FALSE(lock.lock().has_value());
}

TEST(PoisonLock, NormalUseKeepsTheValueAndExplicitPoisonSticks) {
  PoisonLock<int> lock(1);
  {
    auto guard = lock.lock();
    **guard += 41;
  }
  EXPECT_EQ(**lock.lock(), 42);
  // Poisoning through a guard outlasts that guard, which is gone by the next line.
  lock.lock()->poison();
  EXPECT_FALSE(lock.lock().has_value());
}

}  // namespace
}  // namespace vexlor
