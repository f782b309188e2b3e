#pragma once
// The application's managed states, placed once each by type at start-up and
// handed out as shared references to commands and hooks.

#include <any>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vexlor::shell {

class StateRegistry {
 public:
  // Places `state` under its type; false when that type is already placed.
  template <class T>
  bool place(std::shared_ptr<T> state, std::string name) {
    std::lock_guard lock(mutex_);
    const auto [it, inserted] = states_.try_emplace(std::type_index(typeid(T)), std::move(state));
    if (inserted) order_.push_back(std::move(name));
    return inserted;
  }

  // The state placed under `T`, or null.
  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    const auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) return nullptr;
    return std::any_cast<std::shared_ptr<T>>(it->second);
  }

  // Names of the placed states, in placing order.
  std::vector<std::string> placed() const {
    std::lock_guard lock(mutex_);
    return order_;
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::any> states_;
  std::vector<std::string> order_;
};

}  // namespace vexlor::shell
