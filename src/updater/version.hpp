#pragma once
// Semantic versions (MAJOR.MINOR.PATCH with optional pre-release and build
// parts) and their precedence, for deciding whether an update is newer.

#include "core/app_error.hpp"

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vexlor::updater {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers
  std::string build;                     // ignored by comparisons

  // Strict parse; a single leading "v" is accepted ("v1.2.3").
  static Result<Version> parse(std::string_view text);

  [[nodiscard]] std::string to_string() const;

  // Precedence: build metadata plays no part; a pre-release sorts before its
  // release; pre-release identifiers compare numerically when both are numeric,
  // numeric ones below alphanumeric ones, and a longer list wins a tie.
  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
  friend bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }
};

}  // namespace vexlor::updater
