/*
 * Carries JSON-RPC messages to and from a child process over its pipes. Outgoing messages gather
 * in an outbox that a single chain of asynchronous writes empties, while two coroutines read the
 * child's output and error streams. Incoming lines go either to the handlers or, matched by id, to
 * the callback stored when the request was sent. The end of the output stream starts the teardown:
 * the child is reaped, then open requests, close hooks and the closing callback are run in that
 * order. Two mutexes guard the write state and the table of open requests.
 */
#include "agent_run/acp_connection.hpp"

#include "core/json_depth.hpp"
#include "agent_run/async_queue.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/write.hpp>

#include <sys/wait.h>

#include <csignal>
#include <mutex>

#include <array>
#include <cstdio>
#include <exception>

namespace vexlor::agent_run {
namespace {

// Keeps the last bytes of the adapter's standard error for the failure text.
constexpr std::size_t kStderrTailBytes = 4096;
// A single message larger than this ends the connection.
constexpr std::size_t kMaxLineBytes = 64u << 20;
// How long finish() lets the child exit by itself once reading its output has stopped, before its
// process group is ended.
constexpr auto kReapLimit = std::chrono::seconds(3);
// Bounds the wait for the end of standard error, which a process outside the group could still
// hold open.
constexpr auto kStderrDrainLimit = std::chrono::milliseconds(500);
constexpr auto kPollStep = std::chrono::milliseconds(5);

std::string trim_end(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '\t')) {
    text.pop_back();
  }
  return text;
}

// The text with every invalid UTF-8 sequence (a cut tail, a binary stderr)
// replaced, so that it can travel inside JSON.
std::string valid_utf8(const std::string& text) {
  // The default error handler would throw on invalid UTF-8. Dumping with replacement and parsing
  // the result back gives a plain string again.
  return Json::parse(Json(text).dump(-1, ' ', false, Json::error_handler_t::replace)).get<std::string>();
}

// Fields that are missing or of the wrong type keep their defaults: a code of -32000 with a
// numeric message gives -32000 and "Internal error". `data` is taken whatever its type.
AcpError read_error(const Json& e) {
  AcpError out{-32603, "Internal error", std::nullopt};
  if (!e.is_object()) return out;
  if (auto c = e.find("code"); c != e.end() && c->is_number_integer()) out.code = c->get<int>();
  if (auto m = e.find("message"); m != e.end() && m->is_string()) out.message = m->get<std::string>();
  if (auto d = e.find("data"); d != e.end()) out.data = *d;
  return out;
}

Json envelope() {
  Json m = Json::object();
  m["jsonrpc"] = "2.0";
  return m;
}

}  // namespace

// Takes the raw status from waitpid, not an exit code: on Linux 256 reads as "exit status: 1" and
// 9 as "signal: 9".
std::string exit_status_text(int wait_status) {
  if (WIFEXITED(wait_status)) return "exit status: " + std::to_string(WEXITSTATUS(wait_status));
  if (WIFSIGNALED(wait_status)) return "signal: " + std::to_string(WTERMSIG(wait_status));
  return "status " + std::to_string(wait_status);
}

// The closing signal is a timer set to the furthest time point, so in practice its waiters wake
// only when close_with() cancels it.
AcpConnection::AcpConnection(asio::any_io_executor executor, process::Child child, AcpHandlers handlers)
    : executor_(executor),
      pid_(child.pid),
      stdin_(executor, child.stdin_fd),
      stdout_(executor, child.stdout_fd),
      stderr_(executor, child.stderr_fd),
      handlers_(std::move(handlers)),
      closed_signal_(executor, asio::steady_timer::time_point::max()) {}

AcpConnection::~AcpConnection() = default;

std::shared_ptr<AcpConnection> AcpConnection::start(asio::any_io_executor executor, process::Child child,
                                                    AcpHandlers handlers) {
  // A write to an adapter that has closed its input must fail with EPIPE, not
  // end the program. Children get default signal dispositions back.
  static std::once_flag ignore_sigpipe;
  std::call_once(ignore_sigpipe, [] {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &action, nullptr);
  });
  // The constructor is private, so std::make_shared cannot reach it.
  std::shared_ptr<AcpConnection> self(new AcpConnection(executor, child, std::move(handlers)));
  asio::co_spawn(executor, self->read_stderr(), asio::detached);
  asio::co_spawn(executor, self->read_stdout(), asio::detached);
  return self;
}

// True means queued, not delivered. `writing_` is set while a flush is posted or under way, so at
// most one write is open on the pipe and messages cannot interleave.
bool AcpConnection::write_message(const Json& message) {
  std::string line = dump_json(message);
  line.push_back('\n');
  std::lock_guard lock(write_mutex_);
  if (write_closed_) return false;
  outbox_ += line;
  if (!writing_) {
    writing_ = true;
    asio::post(executor_, [self = shared_from_this()] { self->flush(); });
  }
  return true;
}

void AcpConnection::flush() {
  {
    std::lock_guard lock(write_mutex_);
    if (write_closed_) {
      writing_ = false;
      return;
    }
    // The asynchronous write refers to `inflight_` without copying it, so that string must stay
    // untouched until completion. Messages queued meanwhile collect in `outbox_` and leave
    // together in the next write.
    inflight_.swap(outbox_);
    outbox_.clear();
  }
  asio::async_write(stdin_, asio::buffer(inflight_),
                    [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                      std::lock_guard lock(self->write_mutex_);
                      self->inflight_.clear();
                      // A failed write is final: queued text is dropped and later calls to
                      // write_message() answer false. Open requests stay in the table until the
                      // connection closes.
                      if (ec) {
                        self->write_closed_ = true;
                        self->outbox_.clear();
                        self->writing_ = false;
                        return;
                      }
                      if (self->outbox_.empty()) {
                        self->writing_ = false;
                      } else {
                        // `writing_` stays true across this post, so write_message() does not
                        // start a second chain.
                        asio::post(self->executor_, [self] { self->flush(); });
                      }
                    });
}

// The callback is stored before the message is written, since an answer could otherwise arrive
// before there is an entry to match it. Whoever takes the callback out of the table is the one
// that runs it.
void AcpConnection::request(std::string method, Json params, std::move_only_function<void(AcpResult)> done) {
  const std::int64_t id = ++next_id_;
  Json message = envelope();
  message["id"] = id;
  message["method"] = method;
  message["params"] = std::move(params);
  {
    std::lock_guard lock(pending_mutex_);
    // close_with() sets `closed_` under this same lock, so a request either lands in the table it
    // empties or sees the flag here.
    if (!closed_) {
      pending_.emplace(id, Pending{method, std::move(done)});
      // A moved-from move_only_function has no specified state, so it is set to null to make the
      // test below reliable.
      done = nullptr;
    }
  }
  if (done) {
    // Posted rather than called, so the callback does not run inside the caller's own call to
    // request().
    asio::post(executor_, [done = std::move(done), method]() mutable {
      done(std::unexpected(AcpError{-32603, "Internal error", Json("the agent connection is closed: " + method)}));
    });
    return;
  }
  if (!write_message(message)) {
    std::move_only_function<void(AcpResult)> failed;
    {
      std::lock_guard lock(pending_mutex_);
      // The entry may be gone already if the connection closed in between; its callback has then
      // been taken by close_with().
      if (auto it = pending_.find(id); it != pending_.end()) {
        failed = std::move(it->second.done);
        pending_.erase(it);
      }
    }
    if (failed) {
      asio::post(executor_, [failed = std::move(failed), method]() mutable {
        failed(std::unexpected(AcpError{-32603, "Internal error", Json("cannot write to the agent: " + method)}));
      });
    }
  }
}

// Turns the callback form into something to co_await. A failure comes back as the error side of
// the result.
asio::awaitable<AcpResult> AcpConnection::call(std::string method, Json params) {
  return asio::async_initiate<decltype(asio::use_awaitable), void(AcpResult)>(
      [this, method = std::move(method), params = std::move(params)](auto handler) mutable {
        request(std::move(method), std::move(params), resume_later<AcpResult>(std::move(handler)));
      },
      asio::use_awaitable);
}

// Carries no id, so no answer can be matched to it. An empty result means the message was queued,
// not that the agent has read it.
std::optional<AcpError> AcpConnection::notify(std::string method, Json params) {
  Json message = envelope();
  message["method"] = method;
  message["params"] = std::move(params);
  if (closed_ || !write_message(message)) {
    return AcpError{-32603, "Internal error", Json("the agent connection is closed: " + method)};
  }
  return std::nullopt;
}

// The id goes back exactly as the agent sent it, be it a number or a string.
void AcpConnection::respond(const Json& id, Json result) {
  Json message = envelope();
  message["id"] = id;
  message["result"] = std::move(result);
  (void)write_message(message);
}

void AcpConnection::respond_error(const Json& id, const AcpError& error) {
  Json e = Json::object();
  e["code"] = error.code;
  e["message"] = error.message;
  if (error.data) e["data"] = *error.data;
  Json message = envelope();
  message["id"] = id;
  message["error"] = std::move(e);
  (void)write_message(message);
}

// Set this before the connection ends: close_with() takes the callback once and does not look
// again. A second call replaces the first callback.
void AcpConnection::set_on_closed(std::move_only_function<void(std::optional<AcpError>)> callback) {
  on_closed_ = std::move(callback);
}

void AcpConnection::add_close_hook(std::move_only_function<void()> hook) {
  if (closed_) {
    hook();
    return;
  }
  close_hooks_.push_back(std::move(hook));
}

asio::awaitable<void> AcpConnection::read_stderr() {
  auto self = shared_from_this();
  std::array<char, 4096> buf{};
  while (true) {
    boost::system::error_code ec;
    const std::size_t n =
        co_await stderr_.async_read_some(asio::buffer(buf), asio::redirect_error(asio::use_awaitable, ec));
    if (n > 0) {
      stderr_tail_.append(buf.data(), n);
      // Trimming waits until twice the limit is exceeded, so that not every read shifts the text.
      // At 8,500 bytes the first 4,404 go and 4,096 remain.
      if (stderr_tail_.size() > 2 * kStderrTailBytes) stderr_tail_.erase(0, stderr_tail_.size() - kStderrTailBytes);
    }
    if (ec) break;
  }
  stderr_done_ = true;
}

asio::awaitable<void> AcpConnection::read_stdout() {
  auto self = shared_from_this();
  std::string buffer;
  std::array<char, 65536> chunk{};
  while (!closed_) {
    boost::system::error_code ec;
    const std::size_t n =
        co_await stdout_.async_read_some(asio::buffer(chunk), asio::redirect_error(asio::use_awaitable, ec));
    // Bytes are taken in before the error code is looked at, so complete lines that arrive just
    // before the end are still handled.
    buffer.append(chunk.data(), n);
    std::size_t start = 0;
    for (std::size_t nl; (nl = buffer.find('\n', start)) != std::string::npos; start = nl + 1) {
      handle_line(std::string_view(buffer).substr(start, nl - start));
    }
    // Keeps just the unfinished line: from "a\nb\nc" two lines are dispatched and "c" waits for
    // more. The size limit below therefore applies to that remainder, and a remainder at the end
    // of the stream is dropped.
    buffer.erase(0, start);
    if (ec || buffer.size() > kMaxLineBytes) break;
  }
  co_await finish();
}

// A string `method` marks a request or a notification, told apart by whether an id is present.
// Anything else is treated as an answer to one of our requests.
void AcpConnection::handle_line(std::string_view line) {
  if (line.find_first_not_of(" \t\r") == std::string_view::npos) return;
  Json message = parse_untrusted_json<Json>(line);
  if (message.is_discarded() || !message.is_object()) {
    std::fprintf(stderr, "ignoring an unreadable message from the agent\n");
    return;
  }
  const auto method = message.find("method");
  const auto id = message.find("id");
  if (method != message.end() && method->is_string()) {
    const std::string name = method->get<std::string>();
    // The key is known to exist, so operator[] inserts nothing and the `id` iterator found above
    // stays valid.
    Json params = message.contains("params") ? std::move(message["params"]) : Json(nullptr);
    if (id == message.end()) {
      try {
        if (handlers_.notification) handlers_.notification(*this, name, std::move(params));
      } catch (const std::exception& e) {
        std::fprintf(stderr, "failed to handle %s: %s\n", name.c_str(), e.what());
      }
      return;
    }
    try {
      // A handler that returns true takes on the duty to answer, now or later, through respond()
      // or respond_error().
      if (!handlers_.request || !handlers_.request(*this, *id, name, std::move(params))) {
        respond_error(*id, AcpError{-32601, "Method not found", Json(name)});
      }
    } catch (const std::exception& e) {
      respond_error(*id, AcpError::internal(e.what()));
    }
    return;
  }
  if (id == message.end() || !id->is_number_integer()) return;
  std::move_only_function<void(AcpResult)> done;
  {
    std::lock_guard lock(pending_mutex_);
    auto it = pending_.find(id->get<std::int64_t>());
    // Unknown ids and second answers are dropped here. The callback runs after the lock is
    // released, so it may send another request without deadlock.
    if (it == pending_.end()) return;
    done = std::move(it->second.done);
    pending_.erase(it);
  }
  if (auto err = message.find("error"); err != message.end()) {
    done(std::unexpected(read_error(*err)));
  } else {
    done(message.contains("result") ? std::move(message["result"]) : Json(nullptr));
  }
}

asio::awaitable<void> AcpConnection::finish() {
  auto self = shared_from_this();
  asio::steady_timer timer(executor_);
  // Reap the adapter; one that keeps running without its output is ended.
  int status = 0;
  const auto reap_deadline = std::chrono::steady_clock::now() + kReapLimit;
  while (true) {
    siginfo_t info{};
    // WNOWAIT leaves the child unreaped, which keeps its id from being reused. When it is still
    // running, waitid returns 0 with a zero si_pid, hence the cleared `info` and the comparison.
    const int rc = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
    const bool exited = rc == 0 && info.si_pid == pid_;
    if (exited || rc != 0 || std::chrono::steady_clock::now() >= reap_deadline) break;
    // Waiting on a timer frees the strand between polls, so other handlers go on running.
    timer.expires_after(kPollStep);
    boost::system::error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
  // The exited process still holds its id, so the group is safe to end:
  // whatever it started goes with it.
  process::kill_group(pid_);
  // This wait blocks the thread, so it comes after the group has been ended. An interruption by a
  // signal just repeats it.
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  const auto drain_deadline = std::chrono::steady_clock::now() + kStderrDrainLimit;
  // read_stderr() makes its progress during these waits, so the failure text can include what the
  // child wrote last.
  while (!stderr_done_ && std::chrono::steady_clock::now() < drain_deadline) {
    timer.expires_after(kPollStep);
    boost::system::error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
  boost::system::error_code ignored;
  stderr_.close(ignored);
  stdout_.close(ignored);
  close_with(exit_status_text(status), WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

void AcpConnection::close_with(const std::string& status, bool success) {
  {
    std::lock_guard lock(write_mutex_);
    write_closed_ = true;
    outbox_.clear();
  }
  boost::system::error_code ignored;
  stdin_.close(ignored);

  // The stored tail may hold up to twice the limit. This final cut can split a character, which is
  // why the text then passes through valid_utf8().
  std::string tail = stderr_tail_.size() > kStderrTailBytes ? stderr_tail_.substr(stderr_tail_.size() - kStderrTailBytes)
                                                            : stderr_tail_;
  tail = valid_utf8(trim_end(std::move(tail)));
  std::optional<AcpError> failure;
  if (!success) {
    // Exit code 1 with "boom" on standard error reads "Process exited with exit status: 1: boom".
    failure = AcpError{-32603, "Internal error",
                       Json(tail.empty() ? "Process exited with " + status : "Process exited with " + status + ": " + tail)};
  }

  std::map<std::int64_t, Pending> open;
  {
    std::lock_guard lock(pending_mutex_);
    closed_ = true;
    // The table is emptied under the lock but the callbacks run outside it. One that sends a new
    // request finds `closed_` set and gets an error posted back.
    open.swap(pending_);
  }
  for (auto& [id, p] : open) {
    // After a successful exit there is no failure to pass on, yet open requests still need an
    // error, so one is made that names the method.
    AcpError e = failure ? *failure
                         : AcpError{-32603, "Internal error",
                                    Json("no answer to " + p.method + ": the agent exited (" + status + ")")};
    p.done(std::unexpected(std::move(e)));
  }
  // The list is moved out first. A hook added from within a hook runs at once, as `closed_` is
  // already set, and leaves this loop's list alone.
  auto hooks = std::move(close_hooks_);
  close_hooks_.clear();
  for (auto& hook : hooks) hook();
  if (on_closed_) std::exchange(on_closed_, nullptr)(failure);
  closed_signal_.cancel();
}

// Closing the child's input is the request to exit. The actual end still comes through
// read_stdout() and finish(), and the grace timer merely forces it by ending the group.
asio::awaitable<void> AcpConnection::shutdown(std::chrono::milliseconds grace) {
  auto self = shared_from_this();
  if (closed_) co_return;
  {
    std::lock_guard lock(write_mutex_);
    write_closed_ = true;
    outbox_.clear();
  }
  boost::system::error_code ec;
  stdin_.close(ec);
  asio::steady_timer timer(executor_, grace);
  timer.async_wait([self](boost::system::error_code e) {
    // A cancelled timer reports an error, so after a normal end the process group is left alone.
    if (!e && !self->closed_) process::kill_group(self->pid_);
  });
  // `closed_` decides, not the wake-up itself, so a wait that ends early simply starts again.
  while (!closed_) {
    co_await closed_signal_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
  timer.cancel();
}

}  // namespace vexlor::agent_run
