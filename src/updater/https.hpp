#pragma once
// HTTPS GET with libcurl: https only (redirects included), the peer's
// certificate and host name always checked, the response body streamed to the
// caller and capped.

#include "core/app_error.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace vexlor::updater {

struct HttpsOptions {
  // CA bundle used in place of the system's (tests use their own CA).
  std::optional<std::filesystem::path> ca_bundle;
  std::chrono::seconds connect_timeout{30};
  // A transfer that moves no byte for this long fails.
  std::chrono::seconds stall_timeout{60};
  // Limit for the whole transfer; 0: none.
  std::chrono::seconds total_timeout{0};
  std::uint64_t max_bytes = 0;  // 0: no limit
  std::string user_agent = "Vexlor";
};

struct BodySink {
  // Called once, before the first chunk, when a 2xx answer begins; with the
  // announced length when the server gave one.
  std::function<Status(std::optional<std::uint64_t> content_length)> on_start;
  std::function<Status(std::span<const std::uint8_t> chunk)> on_chunk;
};

// Fails on a transport or TLS error, on a non-2xx status, when the body would
// pass `max_bytes`, or with the first failure of the sink.
Status https_get(const std::string& url, const HttpsOptions& options, const BodySink& sink);

// The whole body as text.
Result<std::string> https_get_text(const std::string& url, const HttpsOptions& options);

}  // namespace vexlor::updater
