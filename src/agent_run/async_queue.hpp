#pragma once
// Two small hand-offs between threads and the coroutines of a run:
// `AsyncQueue`, an unbounded queue with one awaiting consumer (posting never
// waits), and `OneShot`, a single value handed to one waiting task.

#include <utility>  // asio/awaitable.hpp needs it first under g++ 12

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace vexlor::agent_run {

namespace asio = boost::asio;

// Wraps a completion handler so that calling it resumes its owner on the
// owner's own executor, never inline in the caller.
template <class Arg, class Handler>
std::move_only_function<void(Arg)> resume_later(Handler handler) {
  auto ex = asio::get_associated_executor(handler);
  return [ex, h = std::move(handler)](Arg value) mutable {
    asio::post(ex, [h = std::move(h), v = std::move(value)]() mutable { std::move(h)(std::move(v)); });
  };
}

template <class T>
class AsyncQueue {
 public:
  // False when the consumer has gone: the value is dropped.
  bool push(T value) {
    std::unique_lock lock(mutex_);
    if (closed_) return false;
    if (waiter_) {
      auto waiter = std::move(waiter_);
      waiter_ = nullptr;
      lock.unlock();
      waiter(std::move(value));
      return true;
    }
    items_.push_back(std::move(value));
    return true;
  }

  // The next value, in the order pushed. One consumer at a time.
  asio::awaitable<T> pop() {
    return asio::async_initiate<decltype(asio::use_awaitable), void(T)>(
        [this](auto handler) {
          std::unique_lock lock(mutex_);
          if (!items_.empty()) {
            T value = std::move(items_.front());
            items_.pop_front();
            lock.unlock();
            resume_later<T>(std::move(handler))(std::move(value));
            return;
          }
          waiter_ = resume_later<T>(std::move(handler));
        },
        asio::use_awaitable);
  }

  // The consumer leaves: queued values are dropped and later pushes fail.
  void close() {
    std::deque<T> dropped;
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(items_);
  }

 private:
  std::mutex mutex_;
  std::deque<T> items_;
  std::move_only_function<void(T)> waiter_;
  bool closed_ = false;
};

// How a one-shot wait ended.
struct Delivered {
  std::string value;
};
struct SenderDropped {};
struct ReceiverAbandoned {};
using OneShotOutcome = std::variant<Delivered, SenderDropped, ReceiverAbandoned>;

class OneShotState {
 public:
  // Sender side. False when the receiver no longer waits.
  bool deliver(std::string value) { return finish(Delivered{std::move(value)}, true); }
  void drop_sender() { finish(SenderDropped{}, false); }
  // Receiver side: the task set it belongs to has ended.
  void abandon() { finish(ReceiverAbandoned{}, false); }

  asio::awaitable<OneShotOutcome> wait() {
    return asio::async_initiate<decltype(asio::use_awaitable), void(OneShotOutcome)>(
        [this](auto handler) {
          std::unique_lock lock(mutex_);
          auto resume = resume_later<OneShotOutcome>(std::move(handler));
          if (outcome_) {
            OneShotOutcome out = *outcome_;
            lock.unlock();
            resume(std::move(out));
            return;
          }
          waiter_ = std::move(resume);
        },
        asio::use_awaitable);
  }

 private:
  bool finish(OneShotOutcome outcome, bool needs_receiver) {
    std::unique_lock lock(mutex_);
    if (outcome_) return false;
    if (needs_receiver && receiver_gone_) return false;
    if (std::holds_alternative<ReceiverAbandoned>(outcome)) receiver_gone_ = true;
    outcome_ = outcome;
    auto waiter = std::move(waiter_);
    waiter_ = nullptr;
    lock.unlock();
    if (waiter) waiter(std::move(outcome));
    return true;
  }

  std::mutex mutex_;
  std::optional<OneShotOutcome> outcome_;
  std::move_only_function<void(OneShotOutcome)> waiter_;
  bool receiver_gone_ = false;
};

// The sending end kept in a run's pending permissions: dropping it unsent
// makes the waiting task answer "cancelled".
class OneShotSender {
 public:
  explicit OneShotSender(std::shared_ptr<OneShotState> state) : state_(std::move(state)) {}
  OneShotSender(OneShotSender&&) noexcept = default;
  OneShotSender& operator=(OneShotSender&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  OneShotSender(const OneShotSender&) = delete;
  OneShotSender& operator=(const OneShotSender&) = delete;
  ~OneShotSender() { release(); }

  // False when the receiver has gone.
  bool send(std::string value) && {
    auto state = std::move(state_);
    return state->deliver(std::move(value));
  }

 private:
  void release() {
    if (state_) std::exchange(state_, nullptr)->drop_sender();
  }
  std::shared_ptr<OneShotState> state_;
};

}  // namespace vexlor::agent_run
