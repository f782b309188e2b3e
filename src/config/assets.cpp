/*
 * Maps a request path to a compressed entry, unpacks entries and names their content type.
 * resolve_request decodes the path and tries several keys through AssetTable::find, a binary
 * search that relies on the entries being sorted by key. The entry it returns points into the
 * table's own storage; decompress turns such an entry into a new buffer, while content_type_for
 * needs just the key.
 */
#include "config/assets.hpp"

#include "config/utf8.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace vexlor::config {

const AssetEntry* AssetTable::find(std::string_view key) const {
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                                   [](const AssetEntry& e, std::string_view k) { return e.key < k; });
  return it != entries_.end() && it->key == key ? &*it : nullptr;
}

Result<std::string> decompress(const AssetEntry& entry) {
  std::string out(entry.size, '\0');
  // Holds the buffer's capacity going in and the bytes written coming out. A stream longer than
  // entry.size fails for lack of room, a shorter one is caught by the comparison below.
  std::size_t decoded = out.size();
  const auto rc = BrotliDecoderDecompress(entry.brotli.size(), entry.brotli.data(), &decoded,
                                          reinterpret_cast<std::uint8_t*>(out.data()));
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry.size) {
    return fail(AppError::other("asset " + std::string(entry.key) + " is corrupt"));
  }
  return out;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends `bytes` to `out`, replacing every byte that starts no valid UTF-8
// sequence by U+FFFD.
void append_valid_utf8(std::string& out, std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t len = utf8_sequence_length(bytes, i);
    if (len == 0) {
      out.append(kReplacementChar);
      // Skips one byte only, so the next is tested afresh: "%C3A" becomes U+FFFD followed by "A".
      ++i;
    } else {
      out.append(bytes.substr(i, len));
      i += len;
    }
  }
}

std::string percent_decode(std::string_view in) {
  std::string raw;
  raw.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    // A "%" without two hex digits after it is copied as it stands. Decoding runs once, so "%2541"
    // becomes "%41", not "A".
    if (in[i] == '%' && i + 2 < in.size()) {
      const int hi = hex_value(in[i + 1]), lo = hex_value(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        raw.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    raw.push_back(in[i]);
  }
  // UTF-8 is checked after all escapes are decoded, because one character can span several of
  // them, as in "%C3%A9".
  std::string out;
  out.reserve(raw.size());
  append_valid_utf8(out, raw);
  return out;
}

}  // namespace

const AssetEntry* resolve_request(const AssetTable& table, std::string_view request_path) {
  // "/docs/" and "/docs" thus try the same keys, and "/" becomes empty and selects index.html.
  // This comes before decoding, so a final "%2F" is not removed here.
  if (!request_path.empty() && request_path.back() == '/') request_path.remove_suffix(1);
  std::string path = percent_decode(request_path);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }
  const std::array<std::string, 4> candidates = {"/" + path, "/" + path + ".html", "/" + path + "/index.html",
                                                 std::string("/index.html")};
  for (const auto& key : candidates) {
    if (const auto* entry = table.find(key)) return entry;
  }
  return nullptr;
}

std::string_view content_type_for(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kTypes = {{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain"},
  }};
  const auto slash = key.rfind('/');
  const auto dot = key.rfind('.');
  // The dot must follow the last slash, so "/v1.2/readme" has no extension and gets the default
  // type.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    const auto ext = key.substr(dot);
    for (const auto& [e, type] : kTypes) {
      // Only the key's letters are lowered, so extensions in kTypes must be lower case; ".PNG"
      // then matches ".png".
      if (e.size() == ext.size() && std::equal(e.begin(), e.end(), ext.begin(), [](char a, char b) {
            return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
          })) {
        return type;
      }
    }
  }
  return "application/octet-stream";
}

}  // namespace vexlor::config
