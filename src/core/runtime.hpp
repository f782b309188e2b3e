#pragma once
// The async runtime of the native half: one Asio io_context driven by worker
// threads, and a blocking pool that grows with demand, so a clone holding a
// thread for half an hour never starves the quick vault jobs queued behind it.

#include <utility>  // asio/awaitable.hpp needs it first under g++ 12

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace vexlor {

namespace asio = boost::asio;

// Why a blocking job ended without a result.
struct JoinError {
  std::uint64_t task_id = 0;
  bool cancelled = false;
  std::optional<std::string> message;

  // "task {id} panicked", "task {id} panicked with message {message}" or
  // "task {id} was cancelled".
  [[nodiscard]] std::string text() const;
};

class BlockingPool {
 public:
  using Job = std::move_only_function<void()>;

  explicit BlockingPool(std::size_t max_threads = 512,
                        std::chrono::milliseconds keep_alive = std::chrono::seconds(10));
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Queues `job`; starts a new thread when none is idle and the cap allows.
  // Returns false only when no thread exists to run it and none could be started.
  bool submit(Job job);

  [[nodiscard]] std::size_t thread_count() const;

 private:
  void worker_loop();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable all_done_;
  std::deque<Job> queue_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
  std::size_t max_threads_;
  std::chrono::milliseconds keep_alive_;
};

class Runtime {
 public:
  explicit Runtime(unsigned worker_threads = 0);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context& io() { return io_; }
  asio::any_io_executor executor() { return io_.get_executor(); }
  BlockingPool& blocking_pool() { return pool_; }

  // Starts a coroutine on the worker threads.
  template <class Awaitable>
  void spawn(Awaitable&& task) {
    asio::co_spawn(io_, std::forward<Awaitable>(task), asio::detached);
  }

  // Runs `f` on the blocking pool and resumes the awaiting coroutine on its
  // own executor with the result, or with why the job gave none.
  //
  // Call it as `auto op = rt.spawn_blocking(f); co_await std::move(op);` when
  // the job owns non-trivial state: g++ 12 relocates temporaries inside a
  // co_await expression bitwise and destroys them twice.
  template <class F>
  asio::awaitable<std::expected<std::invoke_result_t<F>, JoinError>> spawn_blocking(F f) {
    using R = std::invoke_result_t<F>;
    using Outcome = std::expected<R, JoinError>;
    auto job = std::make_shared<F>(std::move(f));
    const std::uint64_t id = next_task_id_.fetch_add(1, std::memory_order_relaxed);
    auto initiation = [this, job, id](auto handler) {
      auto shared = std::make_shared<decltype(handler)>(std::move(handler));
      auto deliver = [shared](Outcome out) {
        auto ex = asio::get_associated_executor(*shared);
        asio::post(ex, [shared, out = std::move(out)]() mutable { (*shared)(std::move(out)); });
      };
      // The job's state is released on the pool thread, after it ran.
      auto run = [job, deliver, id]() mutable {
        Outcome out = run_catching<R>(*job, id);
        job.reset();
        deliver(std::move(out));
      };
      if (!pool_.submit(std::move(run))) {
        deliver(std::unexpected(JoinError{id, false, std::string("failed to start a blocking thread")}));
      }
    };
    auto operation = asio::async_initiate<decltype(asio::use_awaitable), void(Outcome)>(initiation, asio::use_awaitable);
    Outcome outcome = co_await std::move(operation);
    co_return outcome;
  }

 private:
  template <class R, class F>
  static std::expected<R, JoinError> run_catching(F& f, std::uint64_t id) {
    try {
      if constexpr (std::is_void_v<R>) {
        f();
        return {};
      } else {
        return f();
      }
    } catch (const std::exception& e) {
      return std::unexpected(JoinError{id, false, std::string(e.what())});
    } catch (...) {
      return std::unexpected(JoinError{id, false, std::nullopt});
    }
  }

  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::vector<std::thread> workers_;
  BlockingPool pool_;
  std::atomic<std::uint64_t> next_task_id_{1};
};

}  // namespace vexlor
