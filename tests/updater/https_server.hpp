/*
 * Runs a small TLS server on its own thread, so a blocking client in the test can talk to it. The
 * accept loop starts one coroutine per connection, which does the handshake, reads a request,
 * records its target, looks up the answer and closes. The test thread sets answers and reads the
 * recorded requests while this goes on, so both containers are guarded by one mutex.
 */
#pragma once
// A loopback HTTPS server for tests (Boost.Beast over Asio SSL): serves fixed
// answers by path, one request per connection, and records the paths asked.

#include <utility>  // asio/awaitable.hpp needs it first under g++ 12

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vexlor::testing {

class HttpsServer {
 public:
  struct Answer {
    unsigned status = 200;
    std::string body;
    bool chunked = false;  // no Content-Length: the body goes out in chunks
  };

  // `certificate_chain` and `private_key` are PEM files.
  HttpsServer(const std::filesystem::path& certificate_chain, const std::filesystem::path& private_key)
      : ssl_(boost::asio::ssl::context::tls_server), acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    ssl_.use_certificate_chain_file(certificate_chain.string());
    ssl_.use_private_key_file(private_key.string(), boost::asio::ssl::context::pem);
    // Spawned before the thread starts, because io_.run() returns at once when there is no work.
    boost::asio::co_spawn(io_, accept_loop(), boost::asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~HttpsServer() {
    // Stopping makes run() return without waiting for open connections; the join must finish
    // before the members the thread uses are destroyed.
    io_.stop();
    thread_.join();
  }
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  void answer(const std::string& path, Answer a) {
    std::lock_guard lock(mutex_);
    answers_[path] = std::move(a);
  }

  [[nodiscard]] std::string url(const std::string& path) const {
    // The acceptor binds to port 0, so the system picks a free port and the real number is read
    // back here.
    return "https://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + path;
  }

  [[nodiscard]] std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  boost::asio::awaitable<void> accept_loop() {
    while (true) {
      auto socket = co_await acceptor_.async_accept(boost::asio::use_awaitable);
      boost::asio::co_spawn(io_, serve(std::move(socket)), boost::asio::detached);
    }
  }

  boost::asio::awaitable<void> serve(boost::asio::ip::tcp::socket socket) {
    namespace http = boost::beast::http;
    boost::beast::ssl_stream<boost::beast::tcp_stream> stream(std::move(socket), ssl_);
    try {
      co_await stream.async_handshake(boost::asio::ssl::stream_base::server, boost::asio::use_awaitable);
      boost::beast::flat_buffer buffer;
      http::request<http::empty_body> request;
      co_await http::async_read(stream, buffer, request, boost::asio::use_awaitable);
      const std::string path(request.target());
      // Sent for paths without an answer; these are recorded too.
      Answer a{404, "not found", false};
      {
        // The answer is copied inside this block so that the lock is never held across a co_await.
        std::lock_guard lock(mutex_);
        requests_.push_back(path);
        if (const auto it = answers_.find(path); it != answers_.end()) a = it->second;
      }
      // The 11 is Beast's notation for HTTP/1.1, which chunked bodies need.
      http::response<http::string_body> response(static_cast<http::status>(a.status), 11);
      response.body() = std::move(a.body);
      response.keep_alive(false);
      if (a.chunked) {
        response.chunked(true);
      } else {
        // Sets Content-Length from the body size.
        response.prepare_payload();
      }
      co_await http::async_write(stream, response, boost::asio::use_awaitable);
      co_await stream.async_shutdown(boost::asio::use_awaitable);
    } catch (const std::exception&) {
      // A client that refused our certificate or hung up: nothing to do.
    }
  }

  // Declared first so that it outlives the acceptor built on it.
  boost::asio::io_context io_;
  boost::asio::ssl::context ssl_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  std::vector<std::string> requests_;
};

}  // namespace vexlor::testing
