#pragma once
// The client side of an Agent Client Protocol connection: JSON-RPC 2.0, one
// message per line, on the standard streams of an adapter child process.
//
// Everything runs on one strand of the async runtime. The reader dispatches
// each incoming message to a handler that must not block; every write goes
// through one lock into an outbox drained by asynchronous writes, so nothing
// ever waits on the agent. When the adapter's output ends the process is
// reaped, its process group ended, and every open request fails with the
// process's outcome and the tail of its standard error.

#include "agent_run/events.hpp"
#include "process/runner.hpp"

#include <utility>  // asio/awaitable.hpp needs it first under g++ 12

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vexlor::agent_run {

namespace asio = boost::asio;

using AcpResult = std::expected<Json, AcpError>;

class AcpConnection;

struct AcpHandlers {
  // A notification from the agent.
  std::function<void(AcpConnection&, const std::string& method, Json params)> notification;
  // A request from the agent; answers false when the method is not ours, and
  // the connection then replies -32601.
  std::function<bool(AcpConnection&, const Json& id, const std::string& method, Json params)> request;
};

class AcpConnection : public std::enable_shared_from_this<AcpConnection> {
 public:
  // Takes over the child (its three pipes) and starts reading. `executor`
  // must be a strand: every handler and completion runs on it.
  static std::shared_ptr<AcpConnection> start(asio::any_io_executor executor, process::Child child,
                                              AcpHandlers handlers);
  ~AcpConnection();
  AcpConnection(const AcpConnection&) = delete;
  AcpConnection& operator=(const AcpConnection&) = delete;

  // Sends a request; `done` runs once, with the answer or an error (also
  // when the connection ends first).
  void request(std::string method, Json params, std::move_only_function<void(AcpResult)> done);
  asio::awaitable<AcpResult> call(std::string method, Json params);

  // Sends a notification; the error when it cannot be sent.
  std::optional<AcpError> notify(std::string method, Json params);
  void respond(const Json& id, Json result);
  void respond_error(const Json& id, const AcpError& error);

  // Runs once the connection has ended: with the process's failure, or
  // nothing when it exited with success.
  void set_on_closed(std::move_only_function<void(std::optional<AcpError>)> callback);
  // Runs when the connection ends (at once when it has): tasks bound to the
  // connection use it to give up.
  void add_close_hook(std::move_only_function<void()> hook);

  // Closes the agent's input, allows `grace` for it to exit, then ends its
  // process group; returns once the connection has ended.
  asio::awaitable<void> shutdown(std::chrono::milliseconds grace);

  [[nodiscard]] bool closed() const { return closed_.load(); }
  [[nodiscard]] const asio::any_io_executor& executor() const { return executor_; }

 private:
  AcpConnection(asio::any_io_executor executor, process::Child child, AcpHandlers handlers);

  struct Pending {
    std::string method;
    std::move_only_function<void(AcpResult)> done;
  };

  bool write_message(const Json& message);
  void flush();
  asio::awaitable<void> read_stdout();
  asio::awaitable<void> read_stderr();
  void handle_line(std::string_view line);
  asio::awaitable<void> finish();
  void close_with(const std::string& status, bool success);

  asio::any_io_executor executor_;
  pid_t pid_;
  asio::posix::stream_descriptor stdin_;
  asio::posix::stream_descriptor stdout_;
  asio::posix::stream_descriptor stderr_;
  AcpHandlers handlers_;

  std::mutex write_mutex_;
  std::string outbox_;
  std::string inflight_;
  bool writing_ = false;
  bool write_closed_ = false;

  std::mutex pending_mutex_;
  std::map<std::int64_t, Pending> pending_;
  std::atomic<std::int64_t> next_id_{0};

  std::string stderr_tail_;
  bool stderr_done_ = false;
  std::atomic<bool> closed_{false};
  std::move_only_function<void(std::optional<AcpError>)> on_closed_;
  std::vector<std::move_only_function<void()>> close_hooks_;
  asio::steady_timer closed_signal_;
};

// "Process exited with …" status text of a `waitpid` status.
std::string exit_status_text(int wait_status);

}  // namespace vexlor::agent_run
