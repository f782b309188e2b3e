/*
 * Runs asynchronous work on a fixed set of threads driving one io_context, and blocking jobs on a
 * pool whose detached threads come and go. One mutex guards the pool's queue and counters;
 * `submit` queues a job, then wakes or starts a thread, and `worker_loop` drains the queue until
 * idle too long or stopped.
 */
#include "core/runtime.hpp"

#include <system_error>

namespace vexlor {

std::string JoinError::text() const {
  const std::string head = "task " + std::to_string(task_id);
  if (cancelled) return head + " was cancelled";
  if (message) return head + " panicked with message " + *message;
  return head + " panicked";
}

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds keep_alive)
    : max_threads_(max_threads == 0 ? 1 : max_threads), keep_alive_(keep_alive) {}

BlockingPool::~BlockingPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  // Workers look at the queue before `stopping_`, so jobs already queued still run before the wait
  // below ends.
  wake_.notify_all();
  all_done_.wait(lock, [this] { return threads_ == 0; });
}

std::size_t BlockingPool::thread_count() const {
  std::lock_guard lock(mutex_);
  return threads_;
}

bool BlockingPool::submit(Job job) {
  std::unique_lock lock(mutex_);
  if (stopping_) return false;
  queue_.push_back(std::move(job));
  // The queue already counts this job: with one idle thread, a second quick submit sees 1 < 2 and
  // goes on to start a thread.
  if (idle_ >= queue_.size()) {
    wake_.notify_one();
    return true;
  }
  if (threads_ < max_threads_) {
    try {
      std::thread(&BlockingPool::worker_loop, this).detach();
      ++threads_;
    } catch (const std::system_error&) {
      if (threads_ == 0) {
        queue_.pop_back();
        return false;
      }
      // Existing threads will reach the job when they free up.
    }
  }
  return true;
}

void BlockingPool::worker_loop() {
  std::unique_lock lock(mutex_);
  while (true) {
    if (!queue_.empty()) {
      Job job = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      job();
      job = nullptr;  // destroy captured state outside the lock
      lock.lock();
      continue;
    }
    if (stopping_) break;
    ++idle_;
    // The result is the predicate's, so a job arriving right at the timeout is still taken.
    const bool woke = wake_.wait_for(lock, keep_alive_, [this] { return !queue_.empty() || stopping_; });
    --idle_;
    if (!woke) break;  // idle for too long: let the thread go
  }
  --threads_;
  if (threads_ == 0) all_done_.notify_all();
}

Runtime::Runtime(unsigned worker_threads) : work_(asio::make_work_guard(io_)) {
  unsigned n = worker_threads != 0 ? worker_threads : std::max(2u, std::thread::hardware_concurrency());
  workers_.reserve(n);
  for (unsigned i = 0; i < n; ++i) {
    workers_.emplace_back([this] { io_.run(); });
  }
}

Runtime::~Runtime() {
  work_.reset();
  // Handlers still queued are abandoned. `pool_` is destroyed after the joins but before `io_`, so
  // a finishing job can still post to it.
  io_.stop();
  for (auto& t : workers_) t.join();
}

}  // namespace vexlor
