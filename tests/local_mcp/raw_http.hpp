/*
 * Lets a test control the exact bytes of a request and look at the reply piece by piece.
 * `post_request` builds the text, `RawConnection` sends it, and `read_reply` turns the answer into
 * a `RawReply`, whose `events` parses an SSE body. Received bytes gather in one buffer that
 * outlives each reply, so several requests can share a connection. Socket failures and timeouts
 * come back as false or an empty optional, while malformed numbers or JSON throw.
 */
#pragma once
// A raw-socket HTTP/1.1 client for the endpoint's tests: the request bytes go
// out exactly as written, and the reply is read and de-chunked by hand.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vexlor::testing {

struct RawReply {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // Returns the first match, ignoring case. Sizes are compared first so that `std::equal` cannot
  // run past `name`.
  [[nodiscard]] std::optional<std::string> header(std::string_view name) const {
    for (const auto& [k, v] : headers) {
      if (k.size() == name.size() && std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
          })) {
        return v;
      }
    }
    return std::nullopt;
  }

  // The JSON of every SSE "data:" line, in order.
  [[nodiscard]] std::vector<nlohmann::ordered_json> events() const {
    std::vector<nlohmann::ordered_json> out;
    std::size_t pos = 0;
    while ((pos = body.find("data: ", pos)) != std::string::npos) {
      const std::size_t end = body.find('\n', pos);
      // 6 is the length of "data: ". For "data: {}\n" at 0, `end` is 8 and 8 - 0 - 6 leaves the 2
      // characters of "{}". Each data line must hold a complete JSON value.
      out.push_back(nlohmann::ordered_json::parse(body.substr(pos + 6, end - pos - 6)));
      pos = end;
    }
    return out;
  }
};

// Owns the descriptor; copying is deleted because two owners would close it twice.
class RawConnection {
 public:
  explicit RawConnection(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // After 20 seconds without data `recv` fails, so a silent peer ends the read instead of
    // hanging the test.
    timeval tv{20, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  [[nodiscard]] bool connected() const { return connected_; }

  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      // The kernel may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to
      // a closed peer into an error rather than a SIGPIPE that would end the process.
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Reads one whole reply (Content-Length, chunked, or up to the close).
  std::optional<RawReply> read_reply() {
    RawReply reply;
    std::size_t header_end;
    // Searches before receiving, since an earlier read may already have brought in this reply.
    while ((header_end = buf_.find("\r\n\r\n")) == std::string::npos) {
      if (!fill()) return std::nullopt;
    }
    const std::string head = buf_.substr(0, header_end);
    buf_.erase(0, header_end + 4);
    // In "HTTP/1.1 200 OK" the code starts at offset 9 and has three digits.
    reply.status = std::stoi(head.substr(9, 3));
    std::size_t pos = head.find("\r\n");
    while (pos != std::string::npos && pos + 2 < head.size()) {
      const std::size_t end = head.find("\r\n", pos + 2);
      const std::string line = head.substr(pos + 2, end == std::string::npos ? std::string::npos : end - pos - 2);
      const std::size_t colon = line.find(':');
      // Expects one space after the colon: for "a: b" the colon is at 1 and the value starts at 3.
      reply.headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
      pos = end;
    }
    if (auto length = reply.header("content-length")) {
      const auto n = static_cast<std::size_t>(std::stoul(*length));
      while (buf_.size() < n) {
        if (!fill()) return std::nullopt;
      }
      reply.body = buf_.substr(0, n);
      // Bytes beyond the body stay buffered for the next reply.
      buf_.erase(0, n);
    } else if (reply.header("transfer-encoding")) {
      while (true) {
        std::size_t line_end;
        while ((line_end = buf_.find("\r\n")) == std::string::npos) {
          if (!fill()) return std::nullopt;
        }
        const std::size_t size = std::stoul(buf_.substr(0, line_end), nullptr, 16);
        // Waits for the size line, the data and both line ends. "5\r\nhello\r\n" has `line_end` 1,
        // so it needs 1 + 2 + 5 + 2 = 10 bytes, with the data at offset 3. Sizes are hexadecimal:
        // "1a" means 26.
        while (buf_.size() < line_end + 2 + size + 2) {
          if (!fill()) return std::nullopt;
        }
        reply.body += buf_.substr(line_end + 2, size);
        buf_.erase(0, line_end + 2 + size + 2);
        // Checked after the erase, so the closing "0\r\n\r\n" is consumed as well; trailer lines
        // are not expected.
        if (size == 0) break;
      }
    } else {
      while (fill()) {
      }
      reply.body = std::move(buf_);
      // A moved-from string has unspecified content, so it is emptied explicitly.
      buf_.clear();
    }
    return reply;
  }

  // Waits for more bytes; false at the end of the stream or after the timeout.
  bool fill() {
    char chunk[16384];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buf_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  // Reads until the peer closes the connection: true then, false when the
  // receive timeout passes first.
  bool closed_by_peer() {
    char chunk[4096];
    while (true) {
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n == 0) return true;
      // A reset also counts as closed; the timeout sets a different errno and gives false. Bytes
      // read here are dropped, not buffered.
      if (n < 0) return errno == ECONNRESET;
    }
  }

  // Shows what arrived beyond the last reply, without touching the socket.
  [[nodiscard]] const std::string& pending_bytes() const { return buf_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::string buf_;
};

// A POST of `body` to `target` with the given extra header lines (each ending in \r\n).
inline std::string post_request(std::string_view target, std::string_view headers, std::string_view body) {
  std::string out = "POST " + std::string(target) + " HTTP/1.1\r\n";
  // Copied as given, so a line lacking its "\r\n" would run into content-type. No Host line is
  // added; the caller supplies it.
  out += headers;
  out += "content-type: application/json\r\naccept: application/json, text/event-stream\r\n";
  out += "content-length: " + std::to_string(body.size()) + "\r\n\r\n";
  out += body;
  return out;
}

}  // namespace vexlor::testing
