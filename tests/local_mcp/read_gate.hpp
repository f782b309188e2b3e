#pragma once
// Holds the tools' document reads of chosen paths until released, so tests
// can keep a call running in its blocking job for as long as they need. A
// held path is never read without waiting.

#include "local_mcp/tools.hpp"

#include <condition_variable>
#include <mutex>
#include <set>

namespace vexlor::testing {

class ReadGate {
 public:
  void hold_reads_of(std::string path) {
    std::lock_guard lock(mutex_);
    held_.insert(std::move(path));
  }
  void release() {
    std::lock_guard lock(mutex_);
    held_.clear();
    changed_.notify_all();
  }
  // How many reads wait at the gate now.
  int waiting() {
    std::lock_guard lock(mutex_);
    return waiting_;
  }

  // `access` with its reads passing through the gate.
  local_mcp::VaultAccess wrap(local_mcp::VaultAccess access) {
    access.read_document = [this, read = std::move(access.read_document)](const std::string& vault,
                                                                            const std::string& path) {
      {
        std::unique_lock lock(mutex_);
        if (held_.contains(path)) {
          ++waiting_;
          changed_.wait(lock, [&] { return !held_.contains(path); });
          --waiting_;
        }
      }
      return read(vault, path);
    };
    // A held path is never read without waiting: it goes to the blocking job.
    if (access.read_document_nowait) {
      access.read_document_nowait = [this, quick = std::move(access.read_document_nowait)](
                                        const std::string& vault,
                                        const std::string& path) -> std::optional<std::string> {
        {
          std::lock_guard lock(mutex_);
          if (held_.contains(path)) return std::nullopt;
        }
        return quick(vault, path);
      };
    }
    return access;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::string> held_;
  int waiting_ = 0;
};

}  // namespace vexlor::testing
