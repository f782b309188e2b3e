/*
 * Serves MCP over HTTP on a loopback port, answering requests as server-sent event streams. An
 * accept loop starts one coroutine per connection, which reads a request, checks its bearer token,
 * origin and host, and passes it to the session named in its headers. A tool call that cannot be
 * answered at once runs as its own task and returns its answer through a channel, so the
 * connection can send keep-alive comments meanwhile. A reaper coroutine expires sessions and
 * triggers those comments. Sessions and connections live in maps with a mutex each, while a socket
 * is worked on from its own strand.
 */
#include "local_mcp/endpoint.hpp"

#include "core/json_depth.hpp"
#include "core/json_dump.hpp"
#include "local_mcp/http_checks.hpp"
#include "local_mcp/vault_access.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <unordered_map>
#include <variant>

namespace vexlor::local_mcp {

namespace http = boost::beast::http;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;

namespace {

// Makes an awaited operation return its error code in a tuple instead of throwing, so a dropped
// connection or a cancelled timer is handled as an ordinary value.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

// The answer of one request, or "" when it was cancelled and gets none.
using AnswerChannel = asio::experimental::concurrent_channel<void(boost::system::error_code, std::string)>;

// Links the task that runs a tool call with the connection that waits for its answer. The
// session's map, the message and the waiting connection share ownership, so it stays valid
// whichever of them lets go first.
struct PendingRequest {
  // Sent by the reaper while the request runs: time for a keep-alive comment.
  static constexpr std::string_view kBeat = "\x01";

  // try_send does not wait, so the channel needs free room even when nobody is receiving. At most
  // one beat is queued at a time, which leaves space among the four places for the single answer.
  PendingRequest(const asio::any_io_executor& ex, Clock::time_point first_beat)
      : done(ex, 4), next_beat(first_beat.time_since_epoch().count()) {}
  AnswerChannel done;
  std::atomic<bool> finished{false};
  // Steady-clock ticks since the clock's epoch, kept as a bare number so that it can be atomic.
  std::atomic<Clock::rep> next_beat;

  // Called on each reaper pass, so the real spacing is the period rounded up to a pass. The next
  // beat counts from now and not from the missed time: with a period of 15 s and a beat due at 100
  // s, a pass at 104 s sends one and sets the next to 119 s, so late passes cause no burst.
  void beat(Clock::time_point now, Clock::duration period) {
    // One beat waiting in the channel is enough; it never crowds out the answer.
    if (finished.load() || done.ready() || now.time_since_epoch().count() < next_beat.load()) return;
    next_beat.store((now + period).time_since_epoch().count());
    done.try_send(boost::system::error_code{}, std::string(kBeat));
  }

  // Delivers once: the answer, or "" for none.
  void finish(std::string answer) {
    // The answer, a cancellation and the session's closing may race here. The exchange lets the
    // first one send and turns the later ones into no-ops.
    if (!finished.exchange(true)) done.try_send(boost::system::error_code{}, std::move(answer));
  }
};

// Owns everything a tool call's task needs, so that the task does not depend on the connection's
// request, which may be gone before the work ends.
struct Message {
  Json id;
  std::string method;
  Json params;
  std::shared_ptr<PendingRequest> pending;
};

using CloseSignal = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

// The response object as compact JSON, written piece by piece (the same
// bytes as one object dumped whole) so that a large result is not copied
// into an envelope first.
std::string jsonrpc_envelope(const Json& id, const McpOutcome& outcome) {
  std::string out = R"({"jsonrpc":"2.0","id":)";
  append_compact_json(out, id);
  if (outcome) {
    out += R"(,"result":)";
    append_compact_json(out, *outcome);
  } else {
    Json error = Json::object();
    error["code"] = outcome.error().code;
    error["message"] = outcome.error().message;
    out += R"(,"error":)";
    append_compact_json(out, error);
  }
  out += '}';
  return out;
}

// The dumped form keeps ids of different types apart: the number 1 gives the key 1, while the
// string "1" gives a key that includes its quotes. A cancellation must therefore name the id with
// the same type as the request did.
std::string id_key(const Json& id) { return id.dump(); }

// One client's state, shared by its connections, its running tasks and the reaper. It can outlive
// its entry in the endpoint's map, so code that holds a session across a wait must look at
// `closed`.
struct Session {
  Session(std::string session_id, const asio::any_io_executor& ex, std::shared_ptr<const ToolServices> services)
      : id(std::move(session_id)),
        closed_signal(ex, 0),
        server(new_local_mcp_server(std::move(services))),
        created(Clock::now()) {
    touch();
  }

  // Relaxed ordering is enough because the time stamp does not guard other data; a reader only
  // needs a recent value.
  void touch() { last_activity.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed); }
  [[nodiscard]] Clock::time_point last_active() const {
    return Clock::time_point(Clock::duration(last_activity.load(std::memory_order_relaxed)));
  }

  void track(const std::string& key, std::shared_ptr<PendingRequest> p) {
    std::lock_guard lock(mutex);
    pending[key] = std::move(p);
  }
  // Erases the entry only when it still belongs to this very request. If a later request reused
  // the id, track() has replaced the entry, and the newer one must stay cancellable.
  void untrack(const std::string& key, const std::shared_ptr<PendingRequest>& p) {
    std::lock_guard lock(mutex);
    auto it = pending.find(key);
    if (it != pending.end() && it->second == p) pending.erase(it);
  }
  // Ends the client's wait but does not stop the work: run_request carries on, and its later
  // finish() has no effect. An unknown id is ignored, as the request may have completed just
  // before. The lock is released before finish() is called.
  void cancel(const std::string& key) {
    std::shared_ptr<PendingRequest> p;
    {
      std::lock_guard lock(mutex);
      auto it = pending.find(key);
      if (it == pending.end()) return;
      p = it->second;
      pending.erase(it);
    }
    p->finish({});
  }

  void close() {
    // The flag is set before the map is drained. handle_post does the reverse, tracking its
    // request first and then reading the flag, so a request is either found in the map here or
    // sees the flag and finishes itself. Repeated calls return at once.
    if (closed.exchange(true)) return;
    // Closing the channel wakes a waiting GET stream, and a receive started afterwards completes
    // at once too, so the signal cannot be missed.
    closed_signal.close();
    std::unordered_map<std::string, std::shared_ptr<PendingRequest>> left;
    {
      std::lock_guard lock(mutex);
      left.swap(pending);
    }
    for (auto& [key, p] : left) p->finish({});
  }

  std::string id;
  // Messages handed over by the HTTP side whose task has not started yet.
  std::atomic<std::size_t> queued{0};
  // Nothing is ever sent on this channel; its closing is the whole message.
  CloseSignal closed_signal;
  std::unique_ptr<LocalMcpServer> server;
  Clock::time_point created;
  std::atomic<Clock::rep> last_activity{0};
  // Tool calls handed to a task and not yet completed. While it is above zero the reaper does not
  // treat the session as idle, however long a call takes.
  std::atomic<int> in_flight{0};
  // Set once a request other than a tool call has been answered. Until then the reaper measures
  // the session's age from `created` against the initialize limit.
  std::atomic<bool> initialized{false};
  std::atomic<bool> closed{false};
  // Claimed by the one GET stream a session may have at a time, and released when that stream
  // ends.
  std::atomic<bool> has_stream{false};
  std::mutex mutex;
  std::unordered_map<std::string, std::shared_ptr<PendingRequest>> pending;
  Json client_info;  // the parameters of the last "initialize", under `mutex`
};

// The read deadline of one connection, watched by a coroutine of its own so
// that reads need no timer of their own. Used on the connection's strand only.
struct ConnectionClock {
  explicit ConnectionClock(const asio::any_io_executor& ex) : timer(ex) {}
  asio::steady_timer timer;
  // The maximum time point stands for no deadline, which holds while a request is being answered.
  Clock::time_point deadline = Clock::time_point::max();
  bool done = false;
};

// The raw header bytes are kept beside the parsed message because the bearer, origin and
// session-id checks read them directly.
struct Request {
  std::string header_block;
  http::request<http::string_body> message;
};

// A status that is not listed turns into 500, so a new status code needs a case of its own here.
std::string status_line(int status) {
  switch (status) {
    case 200: return "HTTP/1.1 200 OK\r\n";
    case 202: return "HTTP/1.1 202 Accepted\r\n";
    case 400: return "HTTP/1.1 400 Bad Request\r\n";
    case 401: return "HTTP/1.1 401 Unauthorized\r\n";
    case 403: return "HTTP/1.1 403 Forbidden\r\n";
    case 404: return "HTTP/1.1 404 Not Found\r\n";
    case 405: return "HTTP/1.1 405 Method Not Allowed\r\n";
    case 409: return "HTTP/1.1 409 Conflict\r\n";
    case 413: return "HTTP/1.1 413 Payload Too Large\r\n";
    case 431: return "HTTP/1.1 431 Request Header Fields Too Large\r\n";
    case 503: return "HTTP/1.1 503 Service Unavailable\r\n";
    default: return "HTTP/1.1 500 Internal Server Error\r\n";
  }
}

// A whole response with a fixed body.
std::string plain_response(int status, std::string_view content_type, std::string_view body, bool close,
                           std::string_view extra_headers = {}) {
  std::string out = status_line(status);
  if (!content_type.empty()) {
    out += "content-type: ";
    out += content_type;
    out += "\r\n";
  }
  // Extra headers bring their own CRLF, as the "allow" line of the 405 answer does.
  out += extra_headers;
  // Written for an empty body too, since a client on a kept-alive connection needs it to know
  // where the response ends.
  out += "content-length: " + std::to_string(body.size()) + "\r\n";
  if (close) out += "connection: close\r\n";
  out += "\r\n";
  out += body;
  return out;
}

// Frames data as one HTTP chunk with its size in hex: the three bytes of a keep-alive comment
// become "3\r\n:\n\n\r\n". The data must not be empty, because a chunk of size 0 ends the whole
// body.
void append_chunk(std::string& out, std::string_view data) {
  char size[24];
  const int n = std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  out.append(size, static_cast<std::size_t>(n));
  out += data;
  out += "\r\n";
}

}  // namespace

// Must be owned by a shared_ptr, since its long-running coroutines take shared ownership of it to
// stay valid after the caller lets go. stop() only asks them to end; the use count tells when they
// have done so.
class Endpoint : public std::enable_shared_from_this<Endpoint> {
 public:
  Endpoint(Runtime& runtime, std::shared_ptr<const ToolServices> services, std::string token,
           EndpointSettings settings)
      : runtime_(runtime),
        services_(std::move(services)),
        token_(std::move(token)),
        expected_authorization_("Bearer " + token_),
        settings_(settings),
        acceptor_(asio::make_strand(runtime.io())),
        retry_field_("retry: " + std::to_string(settings.retry.count()) + "\n\n") {}

  void launch(std::shared_ptr<LocalMcpState> state) {
    // The accept loop runs on the acceptor's strand, and stop() posts the acceptor's closing there
    // as well, so the two cannot use it at the same moment.
    asio::co_spawn(acceptor_.get_executor(), serve(std::move(state)), asio::detached);
  }
  void stop();

 private:
  asio::awaitable<void> serve(std::shared_ptr<LocalMcpState> state);
  asio::awaitable<void> handle_connection(std::shared_ptr<tcp::socket> socket, std::uint64_t conn_id);
  asio::awaitable<std::variant<Request, std::string>> read_request(tcp::socket& socket, std::string& buf,
                                                                    ConnectionClock& clock);
  asio::awaitable<void> watchdog(std::shared_ptr<tcp::socket> socket, std::shared_ptr<ConnectionClock> clock);
  // Answers one request; false when the connection must end.
  asio::awaitable<bool> respond(tcp::socket& socket, asio::steady_timer& timer, Request& request);
  asio::awaitable<bool> handle_post(tcp::socket& socket, asio::steady_timer& timer, Request& request, bool close);
  asio::awaitable<bool> handle_get(tcp::socket& socket, asio::steady_timer& timer, const std::string& session_id,
                                   bool close);
  asio::awaitable<bool> await_answer(tcp::socket& socket, const std::shared_ptr<PendingRequest>& pending,
                                     const std::string& session_id, bool close);
  std::string stream_end(bool headers_sent, const std::string& session_id, bool close, std::string_view answer) const;
  asio::awaitable<void> run_request(std::shared_ptr<Session> session, Message message);
  asio::awaitable<void> reaper();

  std::shared_ptr<Session> find_session(const std::string& id);
  void close_session(const std::string& id);
  std::string sse_headers(const std::string& session_id, bool close) const;

  // `bytes` is only referenced while the write is under way, so the caller must keep the string
  // alive until the await returns. That is why callers build the response in a named local first.
  static asio::awaitable<bool> send(tcp::socket& socket, const std::string& bytes) {
    auto [ec, n] = co_await asio::async_write(socket, asio::buffer(bytes), kTuple);
    co_return !ec;
  }
  // A whole fixed response; true when the connection may serve another
  // request. Its arguments are views only: g++ 12 mishandles temporaries
  // with destructors inside co_await expressions.
  static asio::awaitable<bool> send_plain(tcp::socket& socket, int status, std::string_view content_type,
                                          std::string_view body, bool close, std::string_view extra_headers = {}) {
    const std::string bytes = plain_response(status, content_type, body, close, extra_headers);
    const bool sent = co_await send(socket, bytes);
    co_return sent && !close;
  }

  // Held by reference: the runtime must outlive the endpoint and its coroutines.
  Runtime& runtime_;
  std::shared_ptr<const ToolServices> services_;
  std::string token_;
  // The full expected header value, built once so that a request's check has only to compare.
  std::string expected_authorization_;
  EndpointSettings settings_;
  tcp::acceptor acceptor_;
  std::string retry_field_;
  std::atomic<bool> stopped_{false};

  // Guards sessions_. The reaper takes a session's own mutex while holding this one, so code that
  // holds a session's mutex must not take this one, or the two could deadlock.
  std::mutex sessions_mutex_;
  std::unordered_map<std::string, std::shared_ptr<Session>> sessions_;

  // Guards both connections_ and next_connection_.
  std::mutex connections_mutex_;
  std::unordered_map<std::uint64_t, std::shared_ptr<tcp::socket>> connections_;
  std::uint64_t next_connection_ = 0;
};

asio::awaitable<void> Endpoint::serve(std::shared_ptr<LocalMcpState> state) {
  auto self = shared_from_this();
  boost::system::error_code ec;
  // Port 0 lets the system pick a free port, and the loopback address keeps the listener
  // unreachable from other machines. The real port is read back once the acceptor is listening.
  const tcp::endpoint where(asio::ip::make_address_v4("127.0.0.1"), 0);
  acceptor_.open(where.protocol(), ec);
  // Each step runs only if the one before it succeeded, so `ec` keeps the first error for the
  // report below.
  if (!ec) acceptor_.bind(where, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    std::fprintf(stderr, "local MCP: failed to bind: %s\n", ec.message().c_str());
    co_return;
  }
  const auto local = acceptor_.local_endpoint(ec);
  if (ec) {
    std::fprintf(stderr, "local MCP: failed to read local addr: %s\n", ec.message().c_str());
    acceptor_.close(ec);
    co_return;
  }
  // Published only now because the port is unknown before the bind. A client that connects before
  // the first accept waits in the listen backlog.
  if (state) publish_local_mcp_info(*state, LocalMcpInfo{token_, local.port()});
  asio::co_spawn(acceptor_.get_executor(), reaper(), asio::detached);

  while (!stopped_.load()) {
    // A strand per connection lets connections run in parallel on the runtime's threads while the
    // handlers of one socket stay in sequence.
    auto socket = std::make_shared<tcp::socket>(asio::make_strand(runtime_.io()));
    auto [accept_ec] = co_await acceptor_.async_accept(*socket, kTuple);
    if (accept_ec) {
      // Closing the acceptor in stop() aborts the pending accept, so this is the normal way out of
      // the loop.
      if (stopped_.load() || accept_ec == asio::error::operation_aborted) co_return;
      // Running out of descriptors or a peer giving up is no reason to stop serving.
      if (accept_ec == asio::error::no_descriptors || accept_ec == asio::error::connection_aborted ||
          accept_ec == asio::error::no_buffer_space || accept_ec == asio::error::no_memory) {
        // The pause keeps the loop from spinning when accept would fail again at once, for example
        // until a descriptor is freed.
        asio::steady_timer pause(acceptor_.get_executor(), std::chrono::milliseconds(50));
        co_await pause.async_wait(kTuple);
        continue;
      }
      std::fprintf(stderr, "local MCP: server error: %s\n", accept_ec.message().c_str());
      co_return;
    }
    std::uint64_t conn_id = 0;
    {
      std::lock_guard lock(connections_mutex_);
      // With a limit of 2, two registered connections make the size 2 and a third is closed. A
      // place comes free when handle_connection erases its entry.
      if (connections_.size() >= settings_.max_connections) {
        // Every descriptor held here is one a vault command or a git child
        // cannot have: a connection over the limit ends at once.
        socket->close(ec);
        continue;
      }
      conn_id = next_connection_++;
      connections_[conn_id] = socket;
    }
    // Events are small, so they should go out at once and not be held back to be merged with later
    // data.
    socket->set_option(tcp::no_delay(true), ec);
    asio::co_spawn(socket->get_executor(), handle_connection(socket, conn_id), asio::detached);
  }
}

// Returns before the sockets are closed, since each closing is posted to the strand that owns the
// socket. The flag is set first, so that loops which wake up during the shutdown end instead of
// starting new work. A second call does nothing.
void Endpoint::stop() {
  if (stopped_.exchange(true)) return;
  asio::post(acceptor_.get_executor(), [self = shared_from_this()] {
    boost::system::error_code ec;
    self->acceptor_.close(ec);
  });
  // The map is swapped out so that the lock is not held while the closings are posted. A
  // connection that ends later finds no entry to erase, which does no harm.
  std::unordered_map<std::uint64_t, std::shared_ptr<tcp::socket>> connections;
  {
    std::lock_guard lock(connections_mutex_);
    connections.swap(connections_);
  }
  for (auto& [id, socket] : connections) {
    asio::post(socket->get_executor(), [socket] {
      boost::system::error_code ec;
      socket->shutdown(tcp::socket::shutdown_both, ec);
      socket->close(ec);
    });
  }
  std::unordered_map<std::string, std::shared_ptr<Session>> sessions;
  {
    std::lock_guard lock(sessions_mutex_);
    sessions.swap(sessions_);
  }
  for (auto& [id, session] : sessions) session->close();
}

// Returns shared ownership, so the session stays valid for the caller even if it is removed right
// afterwards. Null means an unknown or already closed id.
std::shared_ptr<Session> Endpoint::find_session(const std::string& id) {
  std::lock_guard lock(sessions_mutex_);
  auto it = sessions_.find(id);
  return it == sessions_.end() ? nullptr : it->second;
}

// Erases the entry under the lock but closes the session outside it, so other lookups do not wait
// for its requests to be finished. An id that is already gone is ignored, as a DELETE and the
// reaper may pick the same session.
void Endpoint::close_session(const std::string& id) {
  std::shared_ptr<Session> session;
  {
    std::lock_guard lock(sessions_mutex_);
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return;
    session = it->second;
    sessions_.erase(it);
  }
  session->close();
}

asio::awaitable<void> Endpoint::reaper() {
  auto self = shared_from_this();
  asio::steady_timer timer(acceptor_.get_executor());
  // stop() does not cancel this timer, so the loop keeps the endpoint alive for up to one more
  // reap interval after a stop.
  while (!stopped_.load()) {
    timer.expires_after(settings_.reap_interval);
    co_await timer.async_wait(kTuple);
    const auto now = Clock::now();
    // The ids are collected first because close_session takes sessions_mutex_ again and erases
    // from the map that is being walked here.
    std::vector<std::string> expired;
    {
      std::lock_guard lock(sessions_mutex_);
      for (const auto& [id, s] : sessions_) {
        const bool never_initialized = !s->initialized.load() && now - s->created > settings_.initialize_limit;
        // With an idle limit of 30 minutes, a session whose call has been running for 40 is kept,
        // because in_flight is 1. Once the call ends, its touch() starts the 30 minutes afresh.
        const bool idle = s->in_flight.load() == 0 && now - s->last_active() > settings_.session_idle;
        if (never_initialized || idle) expired.push_back(id);
        std::lock_guard pending_lock(s->mutex);
        for (auto& [key, p] : s->pending) p->beat(now, settings_.keep_alive);
      }
    }
    for (const auto& id : expired) close_session(id);
  }
}

asio::awaitable<void> Endpoint::handle_connection(std::shared_ptr<tcp::socket> socket, std::uint64_t conn_id) {
  auto self = shared_from_this();
  asio::steady_timer timer(socket->get_executor());
  auto clock = std::make_shared<ConnectionClock>(socket->get_executor());
  asio::co_spawn(socket->get_executor(), watchdog(socket, clock), asio::detached);
  // Kept across requests: bytes read past the end of one request are the start of the next and
  // must not be lost.
  std::string buf;
  while (!stopped_.load()) {
    auto read = co_await read_request(*socket, buf, *clock);
    if (auto* refusal = std::get_if<std::string>(&read)) {
      // An empty refusal means the connection failed or was closed while reading, so there is
      // nobody to answer.
      if (!refusal->empty()) co_await send(*socket, *refusal);
      break;
    }
    if (!co_await respond(*socket, timer, std::get<Request>(read))) break;
  }
  // Set before the timer is cancelled, so that the watchdog finds it set when it wakes and ends
  // without touching the socket.
  clock->done = true;
  clock->timer.cancel();
  boost::system::error_code ec;
  socket->shutdown(tcp::socket::shutdown_both, ec);
  socket->close(ec);
  // The place is given back only after the socket is closed, so the connection limit also bounds
  // the descriptors held.
  std::lock_guard lock(connections_mutex_);
  connections_.erase(conn_id);
}

// Closes the connection when a request takes longer than the read limit to
// arrive; while a request is being answered there is no deadline. It wakes at
// least once per header limit, the shortest deadline a request can be given,
// so a new request's deadline needs no cancelling of its wait.
asio::awaitable<void> Endpoint::watchdog(std::shared_ptr<tcp::socket> socket, std::shared_ptr<ConnectionClock> clock) {
  const auto longest_wait = std::min(settings_.header_read_limit, settings_.request_read_limit);
  while (!clock->done) {
    // Say the header limit is 10 s, the request limit 60 s, and a wait begins at 0 s with no
    // deadline. A request that starts at 3 s sets its deadline to 13 s; the wake at 10 s sees it
    // and sleeps on until 13 s.
    const auto next = std::min(clock->deadline, Clock::now() + longest_wait);
    clock->timer.expires_at(next);
    co_await clock->timer.async_wait(kTuple);
    if (clock->done) break;
    if (Clock::now() >= clock->deadline) {
      boost::system::error_code ec;
      // Closing the socket makes the pending read fail, so read_request returns an empty refusal
      // and the connection's loop ends.
      socket->close(ec);
      break;
    }
  }
}

// Reads one request: the raw header block first (the bearer check runs on its
// bytes), then Beast parses the same bytes and the body. On a refusal the
// string holds the response to send before closing ("" for none).
asio::awaitable<std::variant<Request, std::string>> Endpoint::read_request(tcp::socket& socket, std::string& buf,
                                                                          ConnectionClock& clock) {
  // The header block has the shorter deadline: a connection that sends
  // nothing, or trickles its headers, does not hold a descriptor for long.
  const auto started = Clock::now();
  // The watchdog never waits longer than this limit, so it wakes by this
  // deadline without being told of it.
  clock.deadline = started + std::min(settings_.header_read_limit, settings_.request_read_limit);
  // Returns without reading when an earlier read has already brought in a whole header block. The
  // buffer may not grow past the header limit here, and reaching it without finding the blank line
  // gives not_found, hence the 431.
  auto [ec, header_size] =
      co_await asio::async_read_until(socket, asio::dynamic_buffer(buf, settings_.header_limit), "\r\n\r\n", kTuple);
  if (ec == asio::error::not_found) {
    co_return plain_response(431, {}, {}, true);
  }
  if (ec) co_return std::string();

  // Counted from the same start as the header deadline, so time spent on headers is not added on
  // top: with 60 s in all, headers that took 8 s leave 52 s for the body.
  clock.deadline = started + settings_.request_read_limit;
  Request request;
  request.header_block = buf.substr(0, header_size);
  // Checked before the body is read, so a request with a wrong token costs no more than its
  // headers.
  if (!bearer_matches(request.header_block, expected_authorization_)) {
    co_return plain_response(401, {}, {}, true);
  }

  http::request_parser<http::string_body> parser;
  parser.header_limit(static_cast<std::uint32_t>(settings_.header_limit));
  parser.body_limit(settings_.body_limit);
  // Lets one put() go on from the headers into the body; without it the parser would stop after
  // the headers.
  parser.eager(true);
  // Counts the bytes the parser has consumed. It starts at 0 because the parser needs the header
  // block too, though that was already searched above.
  std::size_t offset = 0;
  while (!parser.is_done()) {
    if (offset < buf.size()) {
      boost::system::error_code perr;
      const std::size_t used = parser.put(asio::buffer(buf.data() + offset, buf.size() - offset), perr);
      offset += used;
      if (parser.is_done()) break;
      if (perr == http::error::body_limit) co_return plain_response(413, {}, {}, true);
      if (perr && perr != http::error::need_more) co_return plain_response(400, {}, {}, true);
      // The parser took some bytes but may not have used all of them, so the rest is offered again
      // before more is read from the socket.
      if (used > 0) continue;
    }
    // Bounds the unconsumed bytes, so the buffer cannot grow without end while the parser waits
    // for more.
    if (buf.size() - offset > settings_.header_limit + settings_.body_limit) {
      co_return plain_response(413, {}, {}, true);
    }
    // Straight into the connection's buffer: a local array here would make
    // every request's coroutine frame 16 KiB larger.
    constexpr std::size_t kReadChunk = 16384;
    const std::size_t old_size = buf.size();
    buf.resize(old_size + kReadChunk);
    auto [rec, n] = co_await socket.async_read_some(asio::buffer(buf.data() + old_size, kReadChunk), kTuple);
    // Cuts the buffer back to what really arrived: 100 old bytes plus the chunk make 16484, and a
    // read of 500 leaves 600. After an error only the old bytes remain.
    buf.resize(old_size + (rec ? 0 : n));
    if (rec) co_return std::string();
  }
  // Removes just this request's bytes; what a client sent ahead stays for the next call.
  buf.erase(0, offset);
  clock.deadline = Clock::time_point::max();
  request.message = parser.release();
  co_return request;
}

std::string Endpoint::sse_headers(const std::string& session_id, bool close) const {
  std::string out = status_line(200);
  out += "content-type: text/event-stream\r\ncache-control: no-cache\r\n";
  if (!session_id.empty()) out += "mcp-session-id: " + session_id + "\r\n";
  out += "transfer-encoding: chunked\r\n";
  if (close) out += "connection: close\r\n";
  out += "\r\n";
  return out;
}

asio::awaitable<bool> Endpoint::respond(tcp::socket& socket, asio::steady_timer& timer, Request& request) {
  auto& msg = request.message;
  const bool close = !msg.keep_alive();
  std::string_view target(msg.target().data(), msg.target().size());
  // Drops the query. Without a "?" find() gives npos and substr keeps the whole target. So
  // "/mcp?a=1" and "/mcp/x" are served, while "/mcpx" gets a 404.
  const std::string_view path = target.substr(0, target.find('?'));
  if (path != "/mcp" && !path.starts_with("/mcp/")) {
    co_return co_await send_plain(socket, 404, {}, {}, close);
  }
  if (auto refusal = check_origin_and_host(request.header_block)) {
    co_return co_await send_plain(socket, refusal->status, "text/plain; charset=utf-8", refusal->text, close);
  }
  switch (msg.method()) {
    case http::verb::post: co_return co_await handle_post(socket, timer, request, close);
    case http::verb::get:
    case http::verb::delete_: {
      const auto header = first_header_value(request.header_block, "mcp-session-id");
      if (!header) {
        co_return co_await send_plain(socket, 400, "text/plain; charset=utf-8",
                                                       "Bad Request: Session ID is required", close);
      }
      const std::string session_id(*header);
      if (!find_session(session_id)) {
        co_return co_await send_plain(socket, 404, "text/plain; charset=utf-8",
                                                       "Not Found: Session not found", close);
      }
      if (msg.method() == http::verb::get) co_return co_await handle_get(socket, timer, session_id, close);
      close_session(session_id);
      co_return co_await send_plain(socket, 200, {}, {}, close);
    }
    default:
      co_return co_await send_plain(socket, 405, {}, {}, close, "allow: GET, POST, DELETE\r\n");
  }
}

asio::awaitable<bool> Endpoint::handle_post(tcp::socket& socket, asio::steady_timer& timer, Request& request,
                                            bool close) {
  // The error code follows from the message text: exactly "Parse error" gives -32700, everything
  // else -32600. Rewording that text would change the code too.
  auto bad_request = [&](std::string_view message, const Json& id = nullptr) {
    Json body = Json::object();
    body["jsonrpc"] = "2.0";
    body["id"] = id;
    body["error"] = Json{{"code", message == "Parse error" ? -32700 : -32600}, {"message", message}};
    return plain_response(400, "application/json", body.dump(), close);
  };
  Json body = parse_untrusted_json<Json>(request.message.body());
  if (body.is_discarded()) {
      const std::string reply = bad_request("Parse error");
      co_return co_await send(socket, reply) && !close;
    }
  if (!body.is_object()) {
    {
      const std::string reply = bad_request("Invalid Request: expected one JSON-RPC message");
      co_return co_await send(socket, reply) && !close;
    }
  }
  // A null id counts as none, so a message with a method and a null id is treated as a
  // notification and gets no JSON-RPC answer.
  const bool has_id = body.contains("id") && !body["id"].is_null();
  auto method_it = body.find("method");
  const bool has_method = method_it != body.end();
  if (has_method && !method_it->is_string()) {
    {
      const std::string reply = bad_request("Invalid Request: method must be a string",
                                                has_id ? body["id"] : Json(nullptr));
      co_return co_await send(socket, reply) && !close;
    }
  }
  // An id without a method is let through: it is the client's answer to a server request and gets
  // a 202 below.
  if (!has_method && !has_id) {
    {
      const std::string reply = bad_request("Invalid Request: not a JSON-RPC message");
      co_return co_await send(socket, reply) && !close;
    }
  }
  const std::string method = has_method ? method_it->get<std::string>() : std::string();
  const bool is_request = has_method && has_id;

  // Refused before a session is created, because these parameters are stored for as long as the
  // session lives. The dump is only measured; replacing invalid UTF-8 keeps it from throwing.
  if (is_request && method == "initialize" && body.contains("params") &&
      body["params"].dump(-1, ' ', false, Json::error_handler_t::replace).size() > settings_.client_info_limit) {
    const std::string reply = bad_request("Invalid Request: client information too large", body["id"]);
    co_return co_await send(socket, reply) && !close;
  }

  std::shared_ptr<Session> session;
  const auto header = first_header_value(request.header_block, "mcp-session-id");
  if (!header) {
    // Only "initialize" may come without a session header, as it is what creates the session.
    if (!(is_request && method == "initialize")) {
      co_return co_await send_plain(socket, 400, "text/plain; charset=utf-8",
                                                     "Bad Request: Session ID is required", close);
    }
    auto session_id = random_uuid_simple();
    if (!session_id) co_return co_await send_plain(socket, 500, {}, {}, true);
    session = std::make_shared<Session>(*session_id, runtime_.executor(), services_);
    bool admitted = false;
    {
      // The count and the insertion share one lock, so that simultaneous "initialize" requests
      // cannot push the number of sessions over the limit.
      std::lock_guard lock(sessions_mutex_);
      if (sessions_.size() < settings_.max_sessions) {
        sessions_[session->id] = session;
        admitted = true;
      }
    }
    if (!admitted) {
      co_return co_await send_plain(socket, 503, "text/plain; charset=utf-8",
                                    "Service Unavailable: too many sessions", close);
    }
  } else {
    session = find_session(std::string(*header));
    if (!session) {
      co_return co_await send_plain(socket, 404, "text/plain; charset=utf-8", "Not Found: Session not found",
                                    close);
    }
  }
  session->touch();

  if (!is_request) {
    // Notifications and the client's answers are accepted without a reply.
    if (method == "notifications/cancelled") {
      // Missing parameters become null here, which the object check then passes over.
      const Json& params = body["params"];
      if (params.is_object() && params.contains("requestId")) session->cancel(id_key(params["requestId"]));
    }
    co_return co_await send_plain(socket, 202, {}, {}, close);
  }

  if (method != "tools/call") {
    // Every other method is answered at once: no task of its own is needed
    // to keep the connection free for keep-alive comments or cancellation.
    if (method == "initialize") {
      std::lock_guard lock(session->mutex);
      // Copied before the dispatch below moves the parameters out of the body.
      session->client_info = body["params"];
    }
    auto work = session->server->dispatch_request(method, body.contains("params") ? std::move(body["params"]) : Json());
    const McpOutcome outcome = co_await std::move(work);
    session->initialized.store(true);
    session->touch();
    const std::string out = stream_end(false, session->id, close, jsonrpc_envelope(body["id"], outcome));
    co_return co_await send(socket, out) && !close;
  }
  auto params_it = body.find("params");
  // An empty result means the call needs waiting and goes on to the task below. The parameters are
  // not moved here, because that path still needs them.
  if (auto now = session->server->call_tool_now(params_it != body.end() ? *params_it : Json())) {
    // Work that needs no waiting (a small document already in memory) is
    // answered right here: a task and its hand-over would cost more than it.
    session->touch();
    const std::string out = stream_end(false, session->id, close, jsonrpc_envelope(body["id"], *now));
    co_return co_await send(socket, out) && !close;
  }
  // Tied to this connection's executor, with the first beat one full keep-alive period away, so
  // quick calls are answered without a comment.
  auto pending = std::make_shared<PendingRequest>(socket.get_executor(), Clock::now() + settings_.keep_alive);
  Message message{std::move(body["id"]), method, body.contains("params") ? std::move(body["params"]) : Json(nullptr),
                  pending};
  // Tracked before the wait for a free place, so that a cancellation or the session's closing can
  // reach the request while it is held back.
  session->track(id_key(message.id), pending);
  // At most `session_queue` messages wait for their task to start; beyond
  // that the HTTP side holds back until the session catches up.
  while (session->queued.load() >= settings_.session_queue && !session->closed.load()) {
    timer.expires_after(std::chrono::milliseconds(1));
    co_await timer.async_wait(kTuple);
  }
  if (session->closed.load()) {
    // Covers a request tracked after close() had emptied the map, which nobody else would finish.
    // await_answer then ends the stream without an answer.
    pending->finish({});
  } else {
    // Both counts rise before the task is spawned, so the queue limit and the reaper see the
    // request from the moment it is handed over.
    session->queued.fetch_add(1);
    session->in_flight.fetch_add(1);
    // Each request is a task of its own, started on this connection's strand
    // so its answer comes back without a further thread hop.
    asio::co_spawn(socket.get_executor(), run_request(session, std::move(message)), asio::detached);
  }
  co_return co_await await_answer(socket, pending, session->id, close);
}

// The bytes that end an answer's event stream: the headers unless already
// sent, the retry hint at the stream's start, the answer ("" for none).
std::string Endpoint::stream_end(bool headers_sent, const std::string& session_id, bool close,
                                 std::string_view answer) const {
  // One data line is enough for an answer because compact JSON escapes line breaks inside strings.
  constexpr std::string_view kEvent = "event: message\ndata: ";
  std::string out = headers_sent ? std::string() : sse_headers(session_id, close);
  const std::string_view retry = headers_sent ? std::string_view() : std::string_view(retry_field_);
  // The chunk's size must be known before its contents are written. A 13-byte retry field and a
  // 40-byte answer give 13 + 21 + 40 + 2 = 76, written as 4c; the 2 is the blank line that ends
  // the event.
  const std::size_t size = retry.size() + (answer.empty() ? 0 : kEvent.size() + answer.size() + 2);
  if (size == 0) return out + "0\r\n\r\n";  // nothing left to send: the last chunk alone
  // One chunk of the events, written in place: the answer is copied once.
  char head[24];
  const int n = std::snprintf(head, sizeof head, "%zx\r\n", size);
  // The extra 7 bytes are the CRLF that closes the chunk and the five bytes of the final empty
  // chunk.
  out.reserve(out.size() + static_cast<std::size_t>(n) + size + 7);
  out.append(head, static_cast<std::size_t>(n));
  out += retry;
  if (!answer.empty()) {
    out += kEvent;
    out += answer;
    out += "\n\n";
  }
  out += "\r\n0\r\n\r\n";
  return out;
}

// Waits for the answer of one request. While it runs, the reaper's beats make
// this write a keep-alive comment; a cancelled request's stream ends without
// an answer.
asio::awaitable<bool> Endpoint::await_answer(tcp::socket& socket, const std::shared_ptr<PendingRequest>& pending,
                                             const std::string& session_id, bool close) {
  bool headers_sent = false;
  while (true) {
    auto [ec, answer] = co_await pending->done.async_receive(kTuple);
    if (!ec && answer == PendingRequest::kBeat) {
      std::string out;
      std::string events;
      // The headers wait for the first beat or the answer, so a quick call goes out in a single
      // write. The retry hint goes with them, once per stream.
      if (!headers_sent) {
        out = sse_headers(session_id, close);
        events = retry_field_;
      }
      events += ":\n\n";
      append_chunk(out, events);
      headers_sent = true;
      // The client is gone, but the task keeps running; the answer it puts in the channel is
      // simply not read.
      if (!co_await send(socket, out)) co_return false;
      continue;
    }
    // A channel error is treated like a cancelled request: the stream is ended properly with no
    // message in it.
    const std::string out = stream_end(headers_sent, session_id, close, ec ? std::string_view() : answer);
    co_return co_await send(socket, out) && !close;
  }
}

asio::awaitable<bool> Endpoint::handle_get(tcp::socket& socket, asio::steady_timer& timer,
                                           const std::string& session_id, bool close) {
  auto session = find_session(session_id);
  // The session was closed after respond() had found it. The connection then ends without a
  // response.
  if (!session) co_return false;
  // Testing and claiming in one step means that of two simultaneous GET requests only one gets the
  // stream.
  if (session->has_stream.exchange(true)) {
    co_return co_await send_plain(socket, 409, "text/plain; charset=utf-8",
                                                   "Conflict: Only one standalone SSE stream is allowed per session",
                                                   close);
  }
  // The server sends nothing of its own accord: the stream only carries
  // keep-alive comments until the session ends.
  std::string out = sse_headers(session_id, close);
  append_chunk(out, retry_field_);
  bool open = co_await send(socket, out);
  while (open) {
    timer.expires_after(settings_.keep_alive);
    // Waits for whichever comes first and cancels the other. Index 0 is the session's closing,
    // index 1 the keep-alive timer.
    auto waited = co_await (session->closed_signal.async_receive(kTuple) || timer.async_wait(kTuple));
    if (waited.index() == 0) {
      std::string last;
      // The empty chunk ends the body, so the client sees a complete response and the connection
      // can take another request.
      last = "0\r\n\r\n";
      open = co_await send(socket, last);
      break;
    }
    std::string comment;
    append_chunk(comment, ":\n\n");
    open = co_await send(socket, comment);
  }
  // Reached after a failed send too, so a client whose connection broke can open a new stream on
  // the same session.
  session->has_stream.store(false);
  co_return open && !close;
}

asio::awaitable<void> Endpoint::run_request(std::shared_ptr<Session> session, Message message) {
  // The message has left the queue, which lets a held-back connection of this session hand over
  // its own.
  session->queued.fetch_sub(1);
  const std::string key = id_key(message.id);
  auto work = session->server->dispatch_request(std::move(message.method), std::move(message.params));
  McpOutcome outcome = co_await std::move(work);
  // Has no effect if the request was cancelled or its session closed while the work ran.
  message.pending->finish(jsonrpc_envelope(message.id, outcome));
  session->untrack(key, message.pending);
  session->touch();
  // Lowered last, after touch(), so the reaper does not find the session without running calls
  // while its activity time is still the old one.
  session->in_flight.fetch_sub(1);
}

// Returns before the port is bound, since serve() does that on the runtime. Success here means
// only that a token was made and the loop was queued; the port appears in `state` later, and a
// bind failure is reported on standard error alone.
Result<std::shared_ptr<Endpoint>> start_endpoint(Runtime& runtime, std::shared_ptr<LocalMcpState> state,
                                                 ToolServices services, EndpointSettings settings) {
  auto token = make_endpoint_token();
  if (!token) return fail(token.error());
  // Fills in the runtime only when the caller left it null, so a caller may supply its own.
  if (services.runtime == nullptr) services.runtime = &runtime;
  auto endpoint = std::make_shared<Endpoint>(runtime, std::make_shared<const ToolServices>(std::move(services)),
                                             std::move(*token), settings);
  endpoint->launch(std::move(state));
  return endpoint;
}

// Wires the tools to the vault store under the application's data directory and to the shell's
// event and folder callbacks, then starts with the default settings.
Result<std::shared_ptr<Endpoint>> start_local_mcp_server(Runtime& runtime, std::shared_ptr<LocalMcpState> state,
                                                         const std::filesystem::path& app_data_dir, EventEmitter emit,
                                                         FolderRevealer reveal) {
  ToolServices services;
  services.runtime = &runtime;
  services.vault = vault_store_access(app_data_dir);
  services.emit = std::move(emit);
  services.reveal = std::move(reveal);
  return start_endpoint(runtime, std::move(state), std::move(services));
}

// A null endpoint is accepted and ignored. Returning does not mean the coroutines have ended: a
// caller that needs that must wait for the other owners to let go.
void stop_endpoint(const std::shared_ptr<Endpoint>& endpoint) {
  if (endpoint) endpoint->stop();
}

}  // namespace vexlor::local_mcp
