#pragma once
// Runs a job on the runtime's blocking pool and resumes the awaiting coroutine
// with its result, or with why it gave none.
//
// Same contract as `Runtime::spawn_blocking`, written so that no temporary
// with a destructor sits inside a co_await expression: g++ 12 relocates such
// temporaries bitwise and destroys them twice, which corrupts jobs that own
// strings.

#include "core/runtime.hpp"

namespace vexlor::local_mcp {

// Numbers the jobs for the "task {id} …" texts.
inline std::atomic<std::uint64_t> next_blocking_job{1};

template <class F>
asio::awaitable<std::expected<std::invoke_result_t<F>, JoinError>> run_blocking(Runtime& runtime, F job) {
  using R = std::invoke_result_t<F>;
  using Outcome = std::expected<R, JoinError>;
  auto job_holder = std::make_shared<F>(std::move(job));
  const std::uint64_t id = next_blocking_job.fetch_add(1, std::memory_order_relaxed);
  auto initiation = [&runtime, job_holder, id](auto handler) {
    auto shared = std::make_shared<decltype(handler)>(std::move(handler));
    auto deliver = [shared](Outcome out) {
      auto ex = asio::get_associated_executor(*shared);
      asio::post(ex, [shared, out = std::move(out)]() mutable { (*shared)(std::move(out)); });
    };
    // Wrapped once more so the job is destroyed on the pool thread.
    auto run = [job_holder, deliver, id]() {
      Outcome out = [&]() -> Outcome {
        try {
          if constexpr (std::is_void_v<R>) {
            (*job_holder)();
            return {};
          } else {
            return (*job_holder)();
          }
        } catch (const std::exception& e) {
          return std::unexpected(JoinError{id, false, std::string(e.what())});
        } catch (...) {
          return std::unexpected(JoinError{id, false, std::nullopt});
        }
      }();
      deliver(std::move(out));
    };
    if (!runtime.blocking_pool().submit(std::move(run))) {
      deliver(std::unexpected(JoinError{id, false, std::string("failed to start a blocking thread")}));
    }
  };
  auto operation = asio::async_initiate<decltype(asio::use_awaitable), void(Outcome)>(initiation, asio::use_awaitable);
  Outcome outcome = co_await std::move(operation);
  co_return outcome;
}

}  // namespace vexlor::local_mcp
