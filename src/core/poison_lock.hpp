#pragma once
// A mutex-guarded value that marks itself poisoned when a holder fails while
// holding it (a guard destroyed by stack unwinding, or one that calls
// `poison()`). Every later `lock()` then answers `Poisoned` instead of the
// value, so callers give their fixed "… lock poisoned" text and never abort.

#include <atomic>
#include <exception>
#include <expected>
#include <mutex>
#include <utility>

namespace vexlor {

struct Poisoned {};

template <class T>
class PoisonLock {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          lock_(std::move(other.lock_)),
          unwinding_at_start_(other.unwinding_at_start_) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (owner_ != nullptr && std::uncaught_exceptions() > unwinding_at_start_) {
        owner_->poisoned_.store(true, std::memory_order_release);
      }
    }

    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }

    // Marks the lock poisoned: the holder found the value in a state it
    // cannot leave behind.
    void poison() { owner_->poisoned_.store(true, std::memory_order_release); }

   private:
    friend class PoisonLock;
    explicit Guard(PoisonLock* owner)
        : owner_(owner), lock_(owner->mutex_), unwinding_at_start_(std::uncaught_exceptions()) {}
    PoisonLock* owner_;
    std::unique_lock<std::mutex> lock_;
    int unwinding_at_start_;
  };

  PoisonLock() = default;
  explicit PoisonLock(T value) : value_(std::move(value)) {}

  std::expected<Guard, Poisoned> lock() {
    Guard guard(this);
    if (poisoned_.load(std::memory_order_acquire)) {
      return std::unexpected(Poisoned{});
    }
    return guard;
  }

  [[nodiscard]] bool is_poisoned() const { return poisoned_.load(std::memory_order_acquire); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

}  // namespace vexlor
