/*
 * Parses version text and orders the results. Version::parse cuts the text from the right, first
 * build, then pre-release, and splits what remains into three numbers. The comparison relies on
 * the forms parse accepts, above all on numeric identifiers without leading zeros.
 */
#include "updater/version.hpp"

#include <algorithm>
#include <charconv>

namespace vexlor::updater {
namespace {

// False for empty text, so the empty part that split yields for "1..2" is rejected by the callers.
bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// A numeric part: digits without a leading zero, fitting 64 bits.
bool parse_number(std::string_view s, std::uint64_t& out) {
  if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
  // Digits alone may still exceed 64 bits: 18446744073709551616 yields an out-of-range error and
  // is refused.
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

// Keeps empty parts and returns at least one part, even for empty text. The parts are views into s
// and must not outlive it.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto pos = s.find(sep, start);
    // Without a further separator pos is npos, and substr cuts the oversized count down to the end
    // of the text.
    parts.push_back(s.substr(start, pos - start));
    if (pos == std::string_view::npos) break;
    start = pos + 1;
  }
  return parts;
}

// Compares numeric identifiers as text, so they may be longer than any integer type: "9" sorts
// before "10" by length, "10" before "12" by its digits.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool a_num = is_digits(a);
  const bool b_num = is_digits(b);
  if (a_num && b_num) {
    // Numeric identifiers carry no leading zeros, so length orders first.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (a_num != b_num) return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

Result<Version> Version::parse(std::string_view text) {
  const auto invalid = [&] { return fail(AppError::message("invalid version: \"" + std::string(text) + "\"")); };
  std::string_view rest = text;
  if (rest.starts_with('v')) rest.remove_prefix(1);

  Version v;
  // The build part goes first because it may itself hold a dash: in "1.2.3+a-b" the dash does not
  // start a pre-release.
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    const auto build = rest.substr(plus + 1);
    for (const auto part : split(build, '.')) {
      if (!is_identifier(part)) return invalid();
    }
    v.build = std::string(build);
    rest = rest.substr(0, plus);
  }
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    for (const auto part : split(rest.substr(dash + 1), '.')) {
      // Leading zeros are refused here but allowed in the build part, which is never compared:
      // "1.0.0-01" fails and "1.0.0+01" parses.
      if (!is_identifier(part) || (is_digits(part) && part.size() > 1 && part[0] == '0')) return invalid();
      v.pre_release.emplace_back(part);
    }
    rest = rest.substr(0, dash);
  }
  const auto core = split(rest, '.');
  if (core.size() != 3 || !parse_number(core[0], v.major) || !parse_number(core[1], v.minor) ||
      !parse_number(core[2], v.patch)) {
    return invalid();
  }
  return v;
}

// Gives back the parsed text, except for a leading "v".
std::string Version::to_string() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (std::size_t i = 0; i < pre_release.size(); ++i) {
    out += (i == 0 ? "-" : ".") + pre_release[i];
  }
  if (!build.empty()) out += "+" + build;
  return out;
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release outranks any pre-release of the same core version.
  if (a.pre_release.empty() || b.pre_release.empty()) {
    // false sorts before true, so the side with a pre-release is the lesser, and two releases are
    // equal.
    return a.pre_release.empty() <=> b.pre_release.empty();
  }
  const auto n = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (auto c = compare_identifier(a.pre_release[i], b.pre_release[i]); c != 0) return c;
  }
  // Reached when all shared identifiers are equal: 1.0.0-alpha sorts before 1.0.0-alpha.1.
  return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace vexlor::updater
