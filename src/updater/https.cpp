/*
 * Performs one blocking GET and passes the body piece by piece to the caller's sink. `https_get`
 * sets up the handle and a `Transfer`, which libcurl hands back to `on_write` for each piece of
 * body. The first piece goes through `begin`, which checks status and announced length before the
 * sink sees anything. A callback can only tell libcurl to stop, so the reason is left in the
 * `Transfer` and sorted out once the transfer ends.
 */
#include "updater/https.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace vexlor::updater {
namespace {

void init_curl() {
  // libcurl's global setup must run once before use; `call_once` makes parallel first requests
  // wait for it.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// State shared by `https_get` and the write callback. The pointers are borrowed and need to last
// only for the call.
struct Transfer {
  CURL* curl = nullptr;
  const HttpsOptions* options = nullptr;
  const BodySink* sink = nullptr;
  bool started = false;
  long status = 0;
  std::uint64_t received = 0;
  std::optional<AppError> failure;  // set by a callback that stopped the transfer
};

AppError too_large(std::uint64_t max_bytes) {
  return AppError::message("the download is larger than " + std::to_string(max_bytes) + " bytes");
}

// Runs before the first chunk: takes the final status and length.
bool begin(Transfer& t) {
  // Set even when the answer is refused below, so `https_get` doesn't begin a second time.
  t.started = true;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &t.status);
  if (t.status < 200 || t.status > 299) return false;  // reported from the status after the transfer
  // Stays -1 when the server gave no length, as with chunked answers; the running count in
  // `on_write` then enforces the limit.
  curl_off_t length = -1;
  curl_easy_getinfo(t.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  std::optional<std::uint64_t> announced;
  if (length >= 0) announced = static_cast<std::uint64_t>(length);
  if (announced && t.options->max_bytes != 0 && *announced > t.options->max_bytes) {
    t.failure = too_large(t.options->max_bytes);
    return false;
  }
  if (t.sink->on_start) {
    if (auto st = t.sink->on_start(announced); !st) {
      t.failure = st.error();
      return false;
    }
  }
  return true;
}

std::size_t on_write(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (!t.started && !begin(t)) return CURL_WRITEFUNC_ERROR;
  t.received += n;
  // Counted before the sink gets the piece, so it never receives more than the limit. With a limit
  // of 100 and pieces of 60 and 50, the count reaches 110 and the second piece is withheld.
  if (t.options->max_bytes != 0 && t.received > t.options->max_bytes) {
    t.failure = too_large(t.options->max_bytes);
    return CURL_WRITEFUNC_ERROR;
  }
  if (auto st = t.sink->on_chunk({reinterpret_cast<const std::uint8_t*>(data), n}); !st) {
    t.failure = st.error();
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

}  // namespace

Status https_get(const std::string& url, const HttpsOptions& options, const BodySink& sink) {
  init_curl();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return fail(AppError::other("cannot start an HTTPS request"));
  CURL* c = curl.get();
  char error_text[CURL_ERROR_SIZE] = {};
  Transfer t;
  t.curl = c;
  t.options = &options;
  t.sink = &sink;

  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  // Redirect targets have their own protocol list, so a redirect to plain http fails.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  if (options.ca_bundle) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_bundle->c_str());
  // Keeps libcurl from using signals for timeouts, which matters in a program with threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connect_timeout.count()));
  // Together with the next option: fails when the speed stays below 1 byte per second for the
  // stall time.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_timeout.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(options.total_timeout.count()));
  curl_easy_setopt(c, CURLOPT_USERAGENT, options.user_agent.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_write);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);

  const CURLcode code = curl_easy_perform(c);
  // Comes first because libcurl itself would report just a generic write error.
  if (t.failure) return fail(*t.failure);
  if (!t.started) {
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &t.status);
  }
  // A write error with a non-2xx status is `begin` stopping the transfer. A 404 with a body passes
  // through here and is reported below as HTTP status 404.
  if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && (t.status < 200 || t.status > 299))) {
    const std::string detail = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
    return fail(AppError::message("request to " + url + " failed: " + detail));
  }
  if (t.status < 200 || t.status > 299) {
    return fail(AppError::message("request to " + url + " failed with HTTP status " + std::to_string(t.status)));
  }
  // An empty 2xx body still starts (and ends) the stream.
  if (!t.started && !begin(t)) return fail(t.failure.value_or(AppError::other("download failed")));
  return ok();
}

// Holds the whole body in memory, bounded only by `max_bytes`. The null `on_start` is skipped by
// `begin`.
Result<std::string> https_get_text(const std::string& url, const HttpsOptions& options) {
  std::string body;
  const BodySink sink{nullptr, [&](std::span<const std::uint8_t> chunk) {
                        body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
                        return ok();
                      }};
  if (auto st = https_get(url, options, sink); !st) return fail(st.error());
  return body;
}

}  // namespace vexlor::updater
