#pragma once
// The update manifest: a JSON document naming the newest version, its notes
// and date, and per platform the package address and its minisign signature.
//
//   {"version": "0.8.0", "notes": "...", "pub_date": "2026-12-01T10:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "..."}}}
//
// A manifest may instead give "url" and "signature" at the top level, for
// every platform alike.

#include "core/app_error.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace vexlor::updater {

struct Package {
  std::string url;
  std::string signature;  // the signature file, usually base64-encoded
};

struct Manifest {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  // The package for the asked platform; nothing when the manifest has none.
  std::optional<Package> package;
};

// Reads the manifest with the package for `target` (for example "linux-x86_64").
Result<Manifest> parse_manifest(std::string_view json_text, std::string_view target);

// "linux-x86_64", "linux-aarch64", … for the platform this program was built for.
std::string_view default_target();

}  // namespace vexlor::updater
