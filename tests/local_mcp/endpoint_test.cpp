/*
 * Sends hand-written HTTP requests to the local MCP endpoint and checks the replies: bearer, host
 * and origin checks, sessions, event streams, cancellation, and limits on time, size and number.
 * The fixture starts a server over a temporary vault and waits until its port and token are
 * published. A test then usually opens a session with initialize and puts the returned id in later
 * requests. A gate in front of the vault can hold a read, which makes slow calls repeatable. Tests
 * about limits pass small ones to start.
 */
#include "local_mcp/endpoint.hpp"

#include "local_mcp/vault_access.hpp"
#include "raw_http.hpp"
#include "read_gate.hpp"
#include "vault/git_fixture.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <thread>

namespace vexlor::local_mcp {
namespace {

using testing::RawConnection;
using testing::RawReply;
using testing::ReadGate;
using testing::post_request;

// A complete initialize request with id 1. It needs no session id and opens a session when
// accepted.
constexpr std::string_view kInitialize =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"raw","version":"1"}}})";

// The endpoint over a real vault (a git repository in a temporary
// application-data folder) whose reads of "slow.md" can be held.
class Endpoint : public vault::testing::GitFixture {
 protected:
  // Builds the notes vault, starts the server and waits for its port and token. A test that needs
  // other limits or fewer workers passes them here. The ASSERT macros only leave this function, so
  // a failed start doesn't by itself end the calling test.
  void start(EndpointSettings settings = {}, Runtime* runtime = nullptr) {
    Runtime& rt = runtime != nullptr ? *runtime : runtime_;
    const auto notes = local_vault("notes");
    write(notes / "a.md", "alpha");
    write(notes / "slow.md", "slow");
    ToolServices s;
    s.runtime = &rt;
    // The gate wraps the real vault access, so reads go through to the files unless it holds them.
    s.vault = vault_.wrap(vault_store_access(app()));
    // Events and reveal requests succeed without doing anything, as these tests don't look at
    // them.
    s.emit = [](std::string_view, const Json&) { return ok(); };
    s.reveal = [](const std::string&) { return ok(); };
    auto started = start_endpoint(rt, state_, std::move(s), settings);
    ASSERT_TRUE(started);
    endpoint_ = *started;
    // Port and token may not be published yet when start_endpoint returns; up to 500 waits of 10
    // ms give the server five seconds.
    for (int i = 0; i < 500 && !local_mcp_info(*state_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto info = local_mcp_info(*state_);
    ASSERT_TRUE(info);
    info_ = *info;
  }
  // Releases the gate first, so that no read is still held while the endpoint stops. This also
  // covers tests that fail before their own release.
  ~Endpoint() override {
    vault_.release();
    stop_endpoint(endpoint_);
  }

  // The Host line with the real port and the token in its exact form. Each line ends in CRLF, so
  // further headers can be appended directly.
  std::string auth() const { return "Host: 127.0.0.1:" + std::to_string(info_.port) + "\r\nAuthorization: Bearer " + info_.token + "\r\n"; }

  // Opens a new connection for each request, so it suits tests where connection reuse plays no
  // part. A missing reply is recorded as a failure and yields an empty RawReply, which spares
  // callers from reading an empty optional.
  RawReply exchange(const std::string& request) {
    RawConnection c(info_.port);
    EXPECT_TRUE(c.connected());
    EXPECT_TRUE(c.send(request));
    auto reply = c.read_reply();
    EXPECT_TRUE(reply);
    return reply ? *reply : RawReply{};
  }

  // A missing session header gives an empty id, not an error, so it is the status check that
  // reports a refusal.
  std::string open_session() {
    auto reply = exchange(post_request("/mcp", auth(), kInitialize));
    EXPECT_EQ(reply.status, 200);
    return reply.header("mcp-session-id").value_or("");
  }

  std::string in_session(const std::string& session) const {
    return auth() + "Mcp-Session-Id: " + session + "\r\n";
  }

  // Sends a read that stays in its blocking job until `vault_.release()`.
  void start_slow_read(RawConnection& connection, const std::string& session, int id) {
    // The hold must be in place before the request goes out, or the read could slip through.
    vault_.hold_reads_of("slow.md");
    ASSERT_TRUE(connection.send(
        post_request("/mcp", in_session(session), call(id, "read_local_doc", R"({"vault":"notes","path":"slow.md"})"))));
    // Waits up to 2.5 s (500 times 5 ms) until the job has reached the gate. Only then is the call
    // known to be in progress, which the ping and cancel tests depend on.
    for (int i = 0; i < 500 && vault_.waiting() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(vault_.waiting(), 1);
  }

  // Name and arguments are pasted in without escaping. Arguments must therefore already be JSON
  // text, such as {"vault":"notes","path":"a.md"}, and a name may not contain quotes.
  static std::string call(int id, std::string_view name, std::string_view arguments) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call","params":{"name":")" +
           std::string(name) + R"(","arguments":)" + std::string(arguments) + "}}";
  }

  Runtime runtime_{4};
  Runtime one_worker_{1};  // for tests where a blocked worker would show
  ReadGate vault_;
  // Handed to start_endpoint as well; port and token are read back from it once the server is up.
  std::shared_ptr<LocalMcpState> state_ = std::make_shared<LocalMcpState>();
  std::shared_ptr<local_mcp::Endpoint> endpoint_;
  LocalMcpInfo info_;
};

// The rows depart from the accepted header by a missing line, a lower-case scheme, a doubled or
// trailing space, an altered ending or a second Authorization line. The replies are the same bare
// 401, without body or challenge, so a client can't tell from them what was wrong.
TEST_F(Endpoint, EveryBearerVariantThatIsNotExactGets401) {
  start();
  const std::string host = "Host: 127.0.0.1\r\n";
  const std::string& t = info_.token;
  const std::vector<std::string> headers = {
      "",
      "Authorization: bearer " + t + "\r\n",
      "Authorization: Bearer  " + t + "\r\n",
      "Authorization: Bearer " + t + " \r\n",
      "Authorization: Bearer " + t.substr(0, 63) + "%" + std::to_string(static_cast<int>(t[63])) + "\r\n",
      "Authorization: Bearer " + std::string(64, '0') + "\r\nAuthorization: Bearer " + t + "\r\n",
      "Authorization: Bearer " + t + "\r\n",  // with a foreign host: still the bearer check first
  };
  for (std::size_t i = 0; i < headers.size(); ++i) {
    // The last row gets a foreign host, and the cut at Authorization below leaves it with no
    // credentials. A 401 here, where a foreign host with the token gets 403, shows that the bearer
    // is checked first.
    const std::string h = (i + 1 == headers.size() ? "Host: evil.example\r\n" : host) + headers[i];
    // An unknown path gives 401 too, not 404, so routing comes after the bearer check.
    for (const char* target : {"/mcp", "/other"}) {
      auto reply = exchange(post_request(target, i + 1 == headers.size() ? h.substr(0, h.find("Authorization")) : h,
                                         kInitialize));
      EXPECT_EQ(reply.status, 401) << i << " " << target;
      EXPECT_EQ(reply.body, "");
      EXPECT_FALSE(reply.header("www-authenticate"));
    }
  }
}

TEST_F(Endpoint, RoutesHostsAndNoCors) {
  start();
  EXPECT_EQ(exchange(post_request("/other", auth(), kInitialize)).status, 404);
  // /mcpx merely begins with the same letters and is not found, while a path below /mcp/ is served
  // like /mcp itself.
  EXPECT_EQ(exchange(post_request("/mcpx", auth(), kInitialize)).status, 404);
  auto below = exchange(post_request("/mcp/anything", auth(), kInitialize));
  EXPECT_EQ(below.status, 200);
  EXPECT_TRUE(below.header("mcp-session-id"));
  EXPECT_EQ(exchange(post_request("/mcp/", auth(), kInitialize)).status, 200);

  const std::string bearer = "Authorization: Bearer " + info_.token + "\r\n";
  // With the right token the host check comes into play, and a foreign name is refused with 403.
  auto foreign = exchange(post_request("/mcp", "Host: evil.example:80\r\n" + bearer, kInitialize));
  EXPECT_EQ(foreign.status, 403);
  EXPECT_EQ(foreign.body, "Forbidden: Host header is not allowed");
  // The IPv6 loopback name passes as well, and with port 9 where auth() would give info_.port, so
  // the port isn't compared.
  EXPECT_EQ(exchange(post_request("/mcp", "Host: [::1]:9\r\n" + bearer, kInitialize)).status, 200);
  EXPECT_EQ(exchange(post_request("/mcp", bearer, kInitialize)).body, "Bad Request: missing Host header");

  // Browsers add Origin by themselves, so a page from a remote site is turned away even when it
  // has the token.
  auto web_page = exchange(post_request("/mcp", auth() + "Origin: https://web.example\r\n", kInitialize));
  EXPECT_EQ(web_page.status, 403);
  EXPECT_EQ(web_page.body, "Forbidden: Origin is not allowed");
  // auth() already has a Host line; a second one makes the request ambiguous and gives 400, not
  // 403.
  EXPECT_EQ(exchange(post_request("/mcp", auth() + "Host: evil.example\r\n", kInitialize)).status, 400);

  auto with_origin = exchange(post_request("/mcp", auth() + "Origin: http://localhost:1420\r\n", kInitialize));
  EXPECT_EQ(with_origin.status, 200);
  // A local origin is served, but without access-control headers, so a browser won't let a page
  // from another origin read the reply.
  for (const auto& [name, value] : with_origin.headers) {
    EXPECT_FALSE(name.starts_with("access-control")) << name;
  }
}

// Follows one session from start to end: initialize, a notification, a ping, a body that isn't
// JSON, and DELETE.
TEST_F(Endpoint, SessionsOpenOnlyWithInitialize) {
  start();
  auto init = exchange(post_request("/mcp", auth(), kInitialize));
  ASSERT_EQ(init.status, 200);
  EXPECT_EQ(init.header("content-type"), "text/event-stream");
  // The reply is an event stream that begins with a retry line, the reconnection delay in
  // milliseconds; the answer follows as a single event.
  EXPECT_TRUE(init.body.starts_with("retry: 3000\n\n")) << init.body;
  ASSERT_EQ(init.events().size(), 1u);
  EXPECT_EQ(init.events()[0].at("id"), 1);
  EXPECT_EQ(init.events()[0].at("result").at("protocolVersion"), "2025-06-18");
  const std::string session = *init.header("mcp-session-id");

  // A missing id gives 400 and an unknown one 404. MCP clients take 404 as the sign to open a new
  // session, so the two must stay apart.
  auto no_session = exchange(post_request("/mcp", auth(), R"({"jsonrpc":"2.0","id":2,"method":"ping"})"));
  EXPECT_EQ(no_session.status, 400);
  EXPECT_EQ(no_session.body, "Bad Request: Session ID is required");
  auto unknown = exchange(post_request("/mcp", auth() + "Mcp-Session-Id: nope\r\n",
                                       R"({"jsonrpc":"2.0","id":2,"method":"ping"})"));
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.body, "Not Found: Session not found");

  // A notification has no id and so nothing to answer: 202 with an empty body.
  auto note = exchange(post_request("/mcp", in_session(session), R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));
  EXPECT_EQ(note.status, 202);
  EXPECT_EQ(note.body, "");

  // Ids come back with their JSON type.
  auto ping = exchange(post_request("/mcp", in_session(session), R"({"jsonrpc":"2.0","id":"7","method":"ping"})"));
  ASSERT_EQ(ping.events().size(), 1u);
  EXPECT_EQ(ping.events()[0].dump(), R"({"jsonrpc":"2.0","id":"7","result":{}})");

  // A broken body costs only this request; the DELETE after it still finds the session.
  auto bad = exchange(post_request("/mcp", in_session(session), "{not json"));
  EXPECT_EQ(bad.status, 400);

  RawConnection del(info_.port);
  del.send("DELETE /mcp HTTP/1.1\r\n" + in_session(session) + "\r\n");
  EXPECT_EQ(del.read_reply()->status, 200);
  // After DELETE the id is treated like one that never existed.
  EXPECT_EQ(exchange(post_request("/mcp", in_session(session), R"({"jsonrpc":"2.0","id":3,"method":"ping"})")).status,
            404);
}

TEST_F(Endpoint, KeepAliveConnectionServesSeveralRequests) {
  start();
  const std::string session = open_session();
  // One connection serves the three requests, ids 10 to 12, where exchange would open three. Each
  // reply is read to its end before the next request is sent.
  RawConnection c(info_.port);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(c.send(post_request("/mcp", in_session(session), call(10 + i, "read_local_doc", R"({"vault":"notes","path":"a.md"})"))));
    auto reply = c.read_reply();
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->events().size(), 1u);
    EXPECT_EQ(reply->events()[0].at("result").at("content")[0].at("text"), "alpha");
  }
}

TEST_F(Endpoint, SlowCallBlocksNeitherPingNorOtherCalls) {
  start();
  const std::string session = open_session();
  RawConnection slow(info_.port);
  // Call 1 is now held at the gate and stays there while the two requests below are made.
  start_slow_read(slow, session, 1);

  auto ping = exchange(post_request("/mcp", in_session(session), R"({"jsonrpc":"2.0","id":2,"method":"ping"})"));
  EXPECT_EQ(ping.events().at(0).dump(), R"({"jsonrpc":"2.0","id":2,"result":{}})");
  auto other = exchange(post_request("/mcp", in_session(session), call(3, "read_local_doc", R"({"vault":"notes","path":"a.md"})")));
  EXPECT_EQ(other.events().at(0).at("result").at("content")[0].at("text"), "alpha");
  // Shows that the ping and the other read were answered during the slow call, not after it.
  EXPECT_EQ(vault_.waiting(), 1);  // the slow call is still running

  vault_.release();
  auto slow_reply = slow.read_reply();
  ASSERT_TRUE(slow_reply);
  EXPECT_EQ(slow_reply->events().at(0).at("result").at("content")[0].at("text"), "slow");
}

// A small document is read on the connection's own thread, but a read that
// could wait (here a FIFO, which waits for a writer) goes to the blocking
// pool: with a single worker thread, other requests are still answered.
TEST_F(Endpoint, AFifoInADocumentsPlaceNeverHoldsTheWorker) {
  // With a single worker, one read that blocked it would leave nobody to answer the three requests
  // below.
  start({}, &one_worker_);
  const std::filesystem::path pipe = vaults() / "notes/pipe.md";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string session = open_session();
  RawConnection waiting(info_.port);
  // The reply isn't read yet, so the following reads can overlap with this one.
  ASSERT_TRUE(waiting.send(
      post_request("/mcp", in_session(session), call(1, "read_local_doc", R"({"vault":"notes","path":"pipe.md"})"))));
  for (int i = 0; i < 3; ++i) {
    auto other = exchange(
        post_request("/mcp", in_session(session), call(2 + i, "read_local_doc", R"({"vault":"notes","path":"a.md"})")));
    EXPECT_EQ(other.events().at(0).at("result").at("content")[0].at("text"), "alpha");
  }
  // A FIFO is never read (it would wait for a writer): the read fails at once.
  auto reply = waiting.read_reply();
  ASSERT_TRUE(reply);
  const std::string message = reply->events().at(0).at("error").at("message").get<std::string>();
  EXPECT_NE(message.find("not a regular file: pipe.md"), std::string::npos) << message;
}

TEST_F(Endpoint, CancelledRequestIsNeverAnswered) {
  start();
  const std::string session = open_session();
  RawConnection slow(info_.port);
  start_slow_read(slow, session, 41);
  // The cancel arrives on a connection of its own and names the call by requestId 41, within the
  // same session.
  auto cancel = exchange(post_request(
      "/mcp", in_session(session),
      R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":41,"reason":"user"}})"));
  EXPECT_EQ(cancel.status, 202);
  // The gate is still closed here, so the stream's end comes from the cancel and not from a
  // finished read.
  auto reply = slow.read_reply();  // the stream ends without an answer
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_TRUE(reply->events().empty()) << reply->body;
  // Lets the read finish after its call was dropped. The ping that follows gives a stray answer
  // time to show up before pending_bytes is checked.
  vault_.release();
  // The job still ends; nothing more arrives on the connection.
  auto later = exchange(post_request("/mcp", in_session(session), R"({"jsonrpc":"2.0","id":42,"method":"ping"})"));
  EXPECT_EQ(later.events().size(), 1u);
  EXPECT_EQ(slow.pending_bytes(), "");
}

TEST_F(Endpoint, SlowAnswersCarryKeepAliveComments) {
  EndpointSettings settings;
  // A short interval makes a comment appear while the call is held. A comment is a line that
  // begins with a colon, which readers of event streams ignore.
  settings.keep_alive = std::chrono::milliseconds(50);
  settings.reap_interval = std::chrono::milliseconds(10);
  start(settings);
  const std::string session = open_session();
  RawConnection slow(info_.port);
  start_slow_read(slow, session, 5);
  // Wait until at least one comment has been written, then let the call end.
  while (slow.pending_bytes().find(":\n\n") == std::string::npos) ASSERT_TRUE(slow.fill());
  // Released only after a comment was seen, which fixes the order in the body: retry line,
  // comment, answer.
  vault_.release();
  auto reply = slow.read_reply();
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->body.starts_with("retry: 3000\n\n:\n\n")) << reply->body;
  EXPECT_EQ(reply->events().at(0).at("id"), 5);
}

TEST_F(Endpoint, StandaloneStreamCarriesCommentsUntilTheSessionEnds) {
  EndpointSettings settings;
  settings.keep_alive = std::chrono::milliseconds(30);
  start(settings);
  const std::string session = open_session();
  RawConnection stream(info_.port);
  // GET opens a stream that answers no particular request; here it carries the retry line and
  // comments.
  ASSERT_TRUE(stream.send("GET /mcp HTTP/1.1\r\n" + in_session(session) + "Accept: text/event-stream\r\n\r\n"));
  while (stream.pending_bytes().find(":\n\n") == std::string::npos) ASSERT_TRUE(stream.fill());
  EXPECT_TRUE(stream.pending_bytes().starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_NE(stream.pending_bytes().find("retry: 3000\n\n"), std::string::npos);

  RawConnection second(info_.port);
  second.send("GET /mcp HTTP/1.1\r\n" + in_session(session) + "\r\n");
  // A session has room for one such stream, so a second GET gets 409 while the first is open.
  EXPECT_EQ(second.read_reply()->status, 409);

  RawConnection del(info_.port);
  del.send("DELETE /mcp HTTP/1.1\r\n" + in_session(session) + "\r\n");
  EXPECT_EQ(del.read_reply()->status, 200);
  // Ending the session also ends its stream in an orderly way, so read_reply gets a complete reply
  // without events.
  auto ended = stream.read_reply();  // the chunked stream is closed
  ASSERT_TRUE(ended);
  EXPECT_TRUE(ended->events().empty());
}

TEST_F(Endpoint, IdleSessionsAreClosed) {
  EndpointSettings settings;
  settings.session_idle = std::chrono::milliseconds(200);
  settings.reap_interval = std::chrono::milliseconds(20);
  start(settings);
  const std::string session = open_session();
  // 600 ms is three times the idle limit of 200 ms, and with a reap interval of 20 ms the session
  // is gone well before the ping.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(exchange(post_request("/mcp", in_session(session), R"({"jsonrpc":"2.0","id":1,"method":"ping"})")).status,
            404);
}

TEST_F(Endpoint, ARequestThatNeverCompletesIsCutOff) {
  EndpointSettings settings;
  // A request has 100 ms to arrive in full. The first connection leaves its header block without
  // the closing blank line, the second sends nothing.
  settings.request_read_limit = std::chrono::milliseconds(100);
  start(settings);
  RawConnection slow(info_.port);
  ASSERT_TRUE(slow.send("POST /mcp HTTP/1.1\r\n" + auth()));  // the header block never ends
  EXPECT_FALSE(slow.read_reply());                            // closed without an answer
  // A connection that waits between requests is cut off the same way, while
  // one that is being answered is not (see the slow-call tests).
  RawConnection idle(info_.port);
  EXPECT_FALSE(idle.fill());
}

// The number of descriptors this process has open.
std::size_t open_descriptors() {
  std::size_t n = 0;
  // The iterator holds a descriptor of its own while counting. It is in both counts, so it cancels
  // out when they are compared.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Runs a bash child under another user id that opens more connections than allowed. It then checks
// that the surplus ones are closed, that the number of open descriptors stays bounded and that
// service returns once the child is gone. Switching to another user id takes privileges such as
// root's.
TEST_F(Endpoint, AnotherUsersIdleConnectionsCannotExhaustDescriptors) {
  EndpointSettings settings;
  settings.max_connections = 4;
  start(settings);
  // Counted after start, so descriptors the server already has open are included.
  const std::size_t before = open_descriptors();
  // Another local user (no token) opens ten more connections than the limit
  // and sends nothing. Each one past the limit must be closed by the server:
  // its read ends at the end of the stream, not at the read's time-out.
  const int extra = 10;
  // With a limit of 4 and 10 extra, n is 14 and connection i gets descriptor i + 9, that is 10 to
  // 23. The second loop reads from connections 5 to 14, descriptors 14 to 23. In bash a read that
  // times out returns more than 128, so such a status means the connection was held open. The
  // final exec keeps process id and descriptors, so the accepted connections last until that id is
  // killed.
  const std::string script =
      "port=$1; cap=$2; n=$(($2 + $3)); echo $$\n"
      "for i in $(seq 1 $n); do eval \"exec $((i + 9))<>/dev/tcp/127.0.0.1/$port\" || exit 3; done\n"
      "for i in $(seq $((cap + 1)) $n); do\n"
      "  read -r -t 20 -u $((i + 9)) line; [ $? -gt 128 ] && { echo held; exit 4; }\n"
      "done\n"
      "echo refused; exec sleep 600\n";
  // The script sits in single quotes, so it must contain none. The word after it becomes $0, which
  // makes the port $1, the limit $2 and the surplus $3.
  const std::string command = "setpriv --reuid=65534 --regid=65534 --clear-groups bash -c '" + script + "' attacker " +
                              std::to_string(info_.port) + " " + std::to_string(settings.max_connections) + " " +
                              std::to_string(extra);
  FILE* child = ::popen(command.c_str(), "r");
  ASSERT_NE(child, nullptr);
  char line[64] = {};
  ASSERT_NE(std::fgets(line, sizeof line, child), nullptr);
  // The first line is the child's own id, needed to kill it because pclose alone would wait out
  // the sleep. It is parsed before the buffer is reused for the verdict.
  const pid_t attacker = std::atoi(line);
  ASSERT_GT(attacker, 0);
  // Null means the child ended without a verdict, for example because a connect failed; the empty
  // string then fails the comparison.
  const char* verdict = std::fgets(line, sizeof line, child);
  EXPECT_EQ(std::string(verdict != nullptr ? verdict : ""), "refused\n");
  // The server holds at most the limit's worth of them.
  EXPECT_LE(open_descriptors(), before + settings.max_connections + 1);  // and the pipe from the child

  // While the slots are taken, another client is turned away too; once the
  // attacker's connections end, requests are served again.
  RawConnection turned_away(info_.port);
  EXPECT_TRUE(turned_away.closed_by_peer());
  ::kill(attacker, SIGKILL);
  ::pclose(child);
  int status = 0;
  // The server notices the closed connections in its own time, so a refusal is retried up to 500
  // times with 10 ms between tries.
  for (int i = 0; i < 500 && status != 200; ++i) {
    RawConnection c(info_.port);
    c.send(post_request("/mcp", auth(), kInitialize));
    if (auto reply = c.read_reply()) status = reply->status;
    if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(status, 200);
}

// Covers three states in which no complete header block arrives: nothing sent at all, a block left
// open, and silence after a served request.
TEST_F(Endpoint, AHeaderBlockHasAShortDeadlineOfItsOwn) {
  EndpointSettings settings;
  settings.header_read_limit = std::chrono::milliseconds(100);
  start(settings);  // the whole request still has a minute
  RawConnection silent(info_.port);
  EXPECT_TRUE(silent.closed_by_peer());  // before the 20 s receive time-out
  RawConnection trickling(info_.port);
  ASSERT_TRUE(trickling.send("POST /mcp HTTP/1.1\r\n" + auth()));
  EXPECT_TRUE(trickling.closed_by_peer());
  // A keep-alive connection between requests gets the same deadline.
  RawConnection served(info_.port);
  ASSERT_TRUE(served.send(post_request("/mcp", auth(), kInitialize)));
  // Reading the full reply first makes sure that the close seen next follows a served request and
  // isn't a refusal.
  EXPECT_EQ(served.read_reply()->status, 200);
  EXPECT_TRUE(served.closed_by_peer());
}

TEST_F(Endpoint, SessionsAndTheirClientInformationAreBounded) {
  EndpointSettings settings;
  settings.max_sessions = 3;
  settings.client_info_limit = 200;
  start(settings);
  std::vector<std::string> sessions;
  for (int i = 0; i < 3; ++i) sessions.push_back(open_session());
  // With three sessions open the fourth is refused with 503 and gets no id. No older session is
  // dropped to make room: the DELETE below still finds the first.
  auto fourth = exchange(post_request("/mcp", auth(), kInitialize));
  EXPECT_EQ(fourth.status, 503);
  EXPECT_FALSE(fourth.header("mcp-session-id"));

  // Frees one slot, so the size refusals below can't be mistaken for a lack of room.
  auto closed = exchange("DELETE /mcp HTTP/1.1\r\n" + in_session(sessions[0]) + "content-length: 0\r\n\r\n");
  EXPECT_EQ(closed.status, 200);

  // Parameters of exactly the limit are kept; one byte more is refused and
  // opens no session.
  auto initialize_with = [](std::size_t params_size) {
    const std::string head = R"({"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":")";
    const std::string tail = R"(","version":"1"}})";
    // Pads the client name until params has exactly the wanted size. Head is 72 bytes and tail 17,
    // so a size of 200 takes 111 letters and 201 takes 112. A size below 89 would wrap around in
    // the unsigned subtraction.
    const std::string params = head + std::string(params_size - head.size() - tail.size(), 'x') + tail;
    return R"({"jsonrpc":"2.0","id":7,"method":"initialize","params":)" + params + "}";
  };
  auto too_large = exchange(post_request("/mcp", auth(), initialize_with(201)));
  EXPECT_EQ(too_large.status, 400);
  EXPECT_EQ(Json::parse(too_large.body)["error"]["message"], "Invalid Request: client information too large");
  // The refusal carries the request's own id, so a client can match it to its call.
  EXPECT_EQ(Json::parse(too_large.body)["id"], 7);
  EXPECT_FALSE(too_large.header("mcp-session-id"));
  // A live session cannot grow its record either.
  EXPECT_EQ(exchange(post_request("/mcp", in_session(sessions[1]), initialize_with(201))).status, 400);

  // Exactly 200 bytes is allowed and takes the free slot, which shows that the refused requests
  // had used none. The next initialize finds three sessions again and gets 503.
  EXPECT_EQ(exchange(post_request("/mcp", auth(), initialize_with(200))).status, 200);
  EXPECT_EQ(exchange(post_request("/mcp", auth(), kInitialize)).status, 503);
}

TEST_F(Endpoint, OversizedHeadersAndBodiesAreRefused) {
  EndpointSettings settings;
  settings.body_limit = 1024;
  start(settings);
  // A single header of 20000 bytes is too much for the header limit, which this test leaves at its
  // default, and gives 431.
  EXPECT_EQ(exchange(post_request("/mcp", auth() + "X-Big: " + std::string(20000, 'a') + "\r\n", kInitialize)).status,
            431);
  // Leading spaces are valid JSON whitespace, so the body is refused for its size alone: over 2000
  // bytes against a limit of 1024.
  EXPECT_EQ(exchange(post_request("/mcp", auth(), std::string(2000, ' ') + std::string(kInitialize))).status, 413);
}

TEST_F(Endpoint, BodiesNestedTooDeepAreParseErrors) {
  start();
  for (const char open : {'[', '{'}) {
    std::string params;
    // Builds 100000 levels of arrays or objects around the number 1, and the append below closes
    // them again. The text is well-formed JSON, so the parse error comes from its depth.
    for (int i = 0; i < 100'000; ++i) params += open == '[' ? "[" : "{\"a\":";
    params += "1";
    params.append(100'000, open == '[' ? ']' : '}');
    const std::string body = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":)" + params + "}";
    auto reply = exchange(post_request("/mcp", auth(), body));
    EXPECT_EQ(reply.status, 400) << open;
    EXPECT_NE(reply.body.find("Parse error"), std::string::npos) << open;
  }
  // The server must still answer; a parser that recursed once per level could have run out of
  // stack and taken the process down.
  EXPECT_EQ(exchange(post_request("/mcp", auth(), kInitialize)).status, 200);
}

TEST_F(Endpoint, TwoStartsHaveDifferentTokens) {
  start();
  auto other_state = std::make_shared<LocalMcpState>();
  // Vault, emit and reveal stay unset, which is enough because no tool is called on this server.
  ToolServices s;
  s.runtime = &runtime_;
  auto second = start_endpoint(runtime_, other_state, std::move(s));
  ASSERT_TRUE(second);
  for (int i = 0; i < 500 && !local_mcp_info(*other_state); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto other = *local_mcp_info(*other_state);
  EXPECT_NE(other.token, info_.token);
  RawConnection c(other.port);
  // The token is well-formed but belongs to another start, so the second server must answer 401.
  c.send(post_request("/mcp", auth(), kInitialize));  // the first start's token
  EXPECT_EQ(c.read_reply()->status, 401);
  // The fixture's destructor stops only endpoint_, so the second server has to be stopped here.
  stop_endpoint(*second);
}

}  // namespace
}  // namespace vexlor::local_mcp
