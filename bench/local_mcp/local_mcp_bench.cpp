// tools/call read_local_doc over loopback, 1 and 32 requests in flight,
// against a bare Beast handler that answers the same bytes in the same run,
// and against one that also reads the document first, with the goals for the
// ratio of the medians; the same tool with every read
// on the blocking pool is measured beside it for comparison.

#include "local_mcp/endpoint.hpp"

#include "../stats.hpp"
#include "local_mcp/vault_access.hpp"
#include "process/git.hpp"
#include "vault/documents.hpp"
#include "local_mcp/raw_http.hpp"
#include "support/temp_dir.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

#include <cstdio>
#include <optional>
#include <thread>

using namespace vexlor;
namespace http = boost::beast::http;
using asio::ip::tcp;

namespace {

// Divides both request counts below without remainder: 3000 / 10 = 300 requests per batch for one
// client, and 16000 / 32 / 10 = 50 for each of 32 clients.
constexpr int kBatches = 10;
constexpr int kRequestsPerClient1 = 3000;
constexpr int kRequestsTotal32 = 16000;

// The bare handler: parse the request with Beast, do `work` (if any), write
// the canned bytes.
class BareServer {
 public:
  // Binding to port 0 lets the system pick a free port, which port() reports.
  explicit BareServer(std::string answer, std::function<bool()> work = {})
      : answer_(std::move(answer)), work_(std::move(work)), acceptor_(io_, {asio::ip::make_address_v4("127.0.0.1"), 0}) {
    // The first accept must be pending before the threads start, because run() returns at once
    // when the context has no work.
    accept();
    for (int i = 0; i < 4; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  ~BareServer() {
    // stop() makes run() return in every thread; the joins then ensure that no handler still uses
    // the members when they are destroyed.
    io_.stop();
    for (auto& t : threads_) t.join();
  }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

 private:
  void accept() {
    // Four threads run the context. A strand for each connection keeps the handlers of one socket
    // from overlapping, while different connections proceed in parallel.
    acceptor_.async_accept(asio::make_strand(io_), [this](boost::system::error_code ec, tcp::socket socket) {
      if (!ec) {
        // Turns off Nagle's algorithm, which could hold back small segments and distort the
        // latency.
        socket.set_option(tcp::no_delay(true));
        asio::co_spawn(socket.get_executor(), serve(std::move(socket)), asio::detached);
      }
      // Each accept takes one connection, so it is armed again here, after an error too.
      accept();
    });
  }
  asio::awaitable<void> serve(tcp::socket socket) {
    // Lives as long as the connection: a read may take in bytes beyond the current request, and
    // the next read needs them.
    boost::beast::flat_buffer buffer;
    while (true) {
      http::request<http::string_body> request;
      auto [ec, n] = co_await http::async_read(socket, buffer, request, asio::as_tuple(asio::use_awaitable));
      if (ec) co_return;
      // Runs directly on the I/O thread and holds it meanwhile. When it fails, the connection
      // closes without an answer, which run_clients treats as a bad reply and ends the bench.
      if (work_ && !work_()) co_return;
      // The buffer only refers to answer_, which all connections share; nothing changes it after
      // construction.
      auto [wec, wn] = co_await asio::async_write(socket, asio::buffer(answer_), asio::as_tuple(asio::use_awaitable));
      if (wec) co_return;
    }
  }

  std::string answer_;
  std::function<bool()> work_;
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::vector<std::thread> threads_;
};

// Sends `request(i)` and reads the whole chunked answer, timing each.
std::vector<double> run_clients(std::uint16_t port, int clients, int per_client,
                                const std::function<std::string(int, int)>& request) {
  // One vector per client, allocated before the threads start. Each thread appends only to its
  // own, so no lock is needed.
  std::vector<std::vector<double>> samples(static_cast<std::size_t>(clients));
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    // c is captured by value because the loop goes on changing it. The rest may be captured by
    // reference, since the threads are joined before the function returns.
    threads.emplace_back([&, c] {
      // One connection serves all of a client's requests, so connecting stays out of the samples.
      testing::RawConnection conn(port);
      for (int i = 0; i < per_client; ++i) {
        // Built before the clock starts, so assembling the request is not timed.
        const std::string bytes = request(c, i);
        const auto start = std::chrono::steady_clock::now();
        conn.send(bytes);
        auto reply = conn.read_reply();
        const auto end = std::chrono::steady_clock::now();
        // A single failed request ends the whole process, so the figures contain only complete 200
        // answers.
        if (!reply || reply->status != 200) {
          std::fprintf(stderr, "bad reply\n");
          std::exit(1);
        }
        samples[static_cast<std::size_t>(c)].push_back(bench::Micros(end - start).count());
      }
    });
  }
  for (auto& t : threads) t.join();
  // Samples are joined client by client, not in order of time; percentile() sorts them anyway.
  std::vector<double> all;
  for (auto& s : samples) all.insert(all.end(), s.begin(), s.end());
  return all;
}

// Starts an endpoint over the vaults of `app_data` and opens one session;
// answers its port and the headers of a request in that session.
struct Served {
  std::shared_ptr<local_mcp::Endpoint> endpoint;
  std::uint16_t port = 0;
  std::string headers;
};

// Answers nullopt when the endpoint does not start or the initialize reply has no session id. Of
// the two instances in main, only the one with quick_reads keeps the read that does not wait.
std::optional<Served> serve(Runtime& runtime, const std::filesystem::path& app_data, bool quick_reads) {
  local_mcp::ToolServices services;
  services.runtime = &runtime;
  services.vault = local_mcp::vault_store_access(app_data);
  if (!quick_reads) services.vault.read_document_nowait = nullptr;
  auto state = std::make_shared<local_mcp::LocalMcpState>();
  auto endpoint = local_mcp::start_endpoint(runtime, state, std::move(services));
  if (!endpoint) return std::nullopt;
  Result<local_mcp::LocalMcpInfo> info = local_mcp::local_mcp_info(*state);
  // The endpoint's port and token may not be available right after the start, so this asks again
  // every 5 ms until they are.
  while (!info) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    info = local_mcp::local_mcp_info(*state);
  }
  const std::string auth = "Host: 127.0.0.1\r\nAuthorization: Bearer " + info->token + "\r\n";
  testing::RawConnection init(info->port);
  // The session has to be opened first: its id comes back in a reply header and becomes part of
  // the headers of every measured request.
  init.send(testing::post_request(
      "/mcp", auth,
      R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})"));
  auto reply = init.read_reply();
  if (!reply || !reply->header("mcp-session-id")) return std::nullopt;
  return Served{*endpoint, info->port, auth + "Mcp-Session-Id: " + *reply->header("mcp-session-id") + "\r\n"};
}

void print_goal(const char* what, const std::vector<double>& ours, const std::vector<double>& base, double goal) {
  bench::print_row(what, ours, base);
  // Compares medians, so a few slow outliers do not decide the goal. 150 us against 100 us gives
  // 1.50x, which still meets a goal of 1.5. The verdict is only printed and does not change the
  // exit status.
  const double ratio = bench::percentile(ours, 0.5) / bench::percentile(base, 0.5);
  std::printf("%-40s p50 ratio %.2fx, goal <= %.2fx: %s\n", "", ratio, goal, ratio <= goal ? "MET" : "NOT MET");
}

}  // namespace

int main() {
  testing::TempDir dir;
  std::filesystem::create_directories(dir.path() / "vaults/notes");
  if (!process::run_git(dir.path() / "vaults/notes", {"init", "-q"}, process::kGitTimeout)) return 1;
  // The loop adds whole lines of 66 bytes to the 16 of the heading until 2048 is reached: 31
  // lines, 2062 bytes.
  std::string doc = "# Design notes\n\n";
  while (doc.size() < 2048) doc += "A paragraph of ordinary Markdown text with *emphasis* and `code`.\n";
  dir.write("vaults/notes/docs/design.md", doc);

  Runtime runtime(4);
  // Both endpoints share the runtime and the vault but have their own port and session, so each
  // needs its own headers in the requests.
  auto ours = serve(runtime, dir.path(), true);
  auto pooled = serve(runtime, dir.path(), false);  // every read through the blocking pool
  if (!ours || !pooled) return 1;
  // The outer call fixes the session headers; the inner function then builds the request for a
  // given client and round.
  auto call = [](const std::string& headers) {
    return [headers](int client, int i) {
      // Gives each client its own range of a million ids, so no two requests in flight share one:
      // client 2, round 0 gets 2000001.
      const std::string id = std::to_string(client * 1000000 + i + 1);
      return testing::post_request(
          "/mcp", headers,
          R"({"jsonrpc":"2.0","id":)" + id +
              R"(,"method":"tools/call","params":{"name":"read_local_doc","arguments":{"vault":"notes","path":"docs/design.md"}}})");
    };
  };
  const auto request = call(ours->headers);
  const auto pooled_request = call(pooled->headers);
  // Takes the same HTTP and session path as the tool call but reads no document, which shows how
  // much of the time the read accounts for.
  auto ping = [&](int client, int i) {
    return testing::post_request("/mcp", ours->headers,
                                 R"({"jsonrpc":"2.0","id":)" + std::to_string(client * 1000000 + i + 1) +
                                     R"(,"method":"ping"})");
  };

  // Capture one whole answer: the bare handler sends exactly these bytes.
  std::string canned;
  {
    // The captured bytes hold the id of client 9, round 0, which is 9000001. The bare servers
    // repeat it for every request; that works because run_clients checks the status and not the
    // id.
    testing::RawConnection c(ours->port);
    c.send(request(9, 0));
    while (c.pending_bytes().find("0\r\n\r\n") == std::string::npos) c.fill();
    canned = c.pending_bytes();
  }
  BareServer bare(canned);
  // The same, reading the document as the tool does before it answers: what
  // no endpoint can do without.
  BareServer bare_read(canned, [&dir] { return vault::read_document_nowait(dir.path(), "notes", "docs/design.md", 1 << 20).has_value(); });

  std::printf("tools/call read_local_doc (2 KiB document in a git vault, vault store), loopback, raw HTTP/1.1 keep-alive connections\n");
  std::printf("each figure pools %d batches that alternate with the bare handler's, so load on the machine falls on both\n",
              kBatches);
  // Warm-up of both servers, the pool's threads and the page cache.
  run_clients(ours->port, 4, 200, request);
  run_clients(pooled->port, 4, 200, pooled_request);
  run_clients(bare.port(), 4, 200, request);
  run_clients(bare_read.port(), 4, 200, request);

  std::vector<double> ours1, base1, pooled1, ping1, ours32, base32, pooled32, read1, read32;
  auto append = [](std::vector<double>& to, std::vector<double> from) { to.insert(to.end(), from.begin(), from.end()); };
  for (int b = 0; b < kBatches; ++b) {
    const int per1 = kRequestsPerClient1 / kBatches;
    const int per32 = kRequestsTotal32 / 32 / kBatches;
    // The bare handler goes first in even batches and last in odd ones, so a drift in load within
    // a batch does not favour one side.
    if (b % 2 == 0) append(base1, run_clients(bare.port(), 1, per1, request));
    append(read1, run_clients(bare_read.port(), 1, per1, request));
    append(ours1, run_clients(ours->port, 1, per1, request));
    append(pooled1, run_clients(pooled->port, 1, per1, pooled_request));
    append(ping1, run_clients(ours->port, 1, per1, ping));
    if (b % 2 == 1) append(base1, run_clients(bare.port(), 1, per1, request));
    if (b % 2 == 0) append(base32, run_clients(bare.port(), 32, per32, request));
    append(read32, run_clients(bare_read.port(), 32, per32, request));
    append(ours32, run_clients(ours->port, 32, per32, request));
    append(pooled32, run_clients(pooled->port, 32, per32, pooled_request));
    if (b % 2 == 1) append(base32, run_clients(bare.port(), 32, per32, request));
  }
  std::vector<double> direct, quick;
  // Times both reads on this thread, one after the other, with no server involved.
  for (int i = 0; i < kRequestsPerClient1; ++i) {
    auto start = std::chrono::steady_clock::now();
    auto text = vault::read_document_blocking(dir.path(), "notes", "docs/design.md");
    direct.push_back(bench::Micros(std::chrono::steady_clock::now() - start).count());
    start = std::chrono::steady_clock::now();
    auto fast = vault::read_document_nowait(dir.path(), "notes", "docs/design.md", 1 << 20);
    quick.push_back(bench::Micros(std::chrono::steady_clock::now() - start).count());
    // Checked outside the timed spans: both ways of reading must return the same text, or
    // comparing their times would mean nothing.
    if (!text || !fast || *fast != *text) return 1;
  }

  print_goal("1 in flight (ours vs bare Beast)", ours1, base1, 1.5);
  print_goal("32 in flight (ours vs bare Beast)", ours32, base32, 2.0);
  std::printf("against a bare handler that also reads the document (the read is work the tool cannot skip):\n");
  print_goal("1 in flight (ours vs bare Beast + read)", ours1, read1, 1.5);
  print_goal("32 in flight (ours vs bare Beast + read)", ours32, read32, 2.0);
  std::printf("for comparison, in the same run:\n");
  bench::print_row("1 in flight, read on the blocking pool", pooled1, base1);
  bench::print_row("32 in flight, read on the blocking pool", pooled32, base32);
  bench::print_row("ping, 1 in flight (no file read)", ping1, base1);
  // These two rows involve no HTTP, so their ratio to base1 tells what share of a bare round trip
  // the read would take.
  bench::print_row("the blocking read alone (no HTTP)", direct, base1);
  bench::print_row("the read without waiting alone (no HTTP)", quick, base1);
  // Both endpoints are stopped while the runtime they run on still exists.
  local_mcp::stop_endpoint(ours->endpoint);
  local_mcp::stop_endpoint(pooled->endpoint);
  return 0;
}
