/*
 * Checks that work handed to the blocking pool returns its result, or its failure as text, to the
 * awaiting coroutine, and that the pool adds threads while others are blocked.
 */
#include "core/runtime.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <future>
#include <latch>
#include <stdexcept>

namespace vexlor {
namespace {

// Blocks the calling thread until the coroutine finishes, so call it from outside the runtime's
// own threads.
template <class T>
T run_on(Runtime& rt, asio::awaitable<T> task) {
  return asio::co_spawn(rt.io(), std::move(task), asio::use_future).get();
}

TEST(Runtime, BlockingJobResultReachesTheAwaitingTask) {
  Runtime rt(2);
  // The coroutine uses the captures of a temporary lambda. That lambda lives until the end of this
  // full statement, and run_on waits for completion within it, so the captures stay valid.
  auto result = run_on(rt, [&]() -> asio::awaitable<std::expected<int, JoinError>> {
    co_return co_await rt.spawn_blocking([] { return 6 * 7; });
  }());
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, 42);
}

TEST(Runtime, JobThatFailsGivesTheJoinErrorText) {
  Runtime rt(2);
  auto result = run_on(rt, [&]() -> asio::awaitable<std::expected<int, JoinError>> {
    co_return co_await rt.spawn_blocking([]() -> int { throw std::runtime_error("boom"); });
  }());
  ASSERT_FALSE(result.has_value());
  const std::string text = result.error().text();
  // The task number is not fixed, so only the text around it is compared.
  EXPECT_TRUE(text.starts_with("task ")) << text;
  EXPECT_TRUE(text.ends_with(" panicked with message boom")) << text;
  EXPECT_EQ((JoinError{7, false, std::nullopt}.text()), "task 7 panicked");
  EXPECT_EQ((JoinError{7, true, std::nullopt}.text()), "task 7 was cancelled");
}

TEST(BlockingPool, GrowsSoQuickJobsDoNotWaitBehindSlowOnes) {
  BlockingPool pool;
  std::latch quick_done(16);
  std::promise<void> release_slow;
  std::shared_future<void> slow_gate = release_slow.get_future().share();
  // Four jobs hold their threads until the gate opens; each carries its own copy of the shared
  // future.
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(pool.submit([slow_gate] { slow_gate.wait(); }));
  }
  for (int i = 0; i < 16; ++i) {
    ASSERT_TRUE(pool.submit([&quick_done] { quick_done.count_down(); }));
  }
  // The slow jobs are released only once every quick job ran: a pool that
  // queued the quick jobs behind them would never get here.
  std::thread waiter([&] {
    quick_done.wait();
    release_slow.set_value();
  });
  waiter.join();
  // Four threads were still blocked while the quick jobs ran, so at least a fifth must exist.
  EXPECT_GE(pool.thread_count(), 5u);
}

}  // namespace
}  // namespace vexlor
