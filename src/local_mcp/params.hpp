#pragma once
// The argument records of the local MCP tools and their reading from a call's
// `arguments` object. The reading errors are the texts the client sees after
// "failed to deserialize parameters: ".

#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <string>

namespace vexlor::local_mcp {

using Json = nlohmann::ordered_json;

struct VaultParam {
  std::string vault;
};
struct DocParam {
  std::string vault;
  std::string path;
};
struct WriteDocParam {
  std::string vault;
  std::string path;
  std::string markdown;
};
struct OpenInAppParam {
  std::string vault;
  std::optional<std::string> path;
};

// Reads a record from an object (members in their order; unknown keys skipped;
// the first value of the wrong type, then the first missing field, fails).
template <class Record>
std::expected<Record, std::string> from_json(Json arguments);

// The prefix of every argument-reading failure.
inline constexpr std::string_view kDeserializePrefix = "failed to deserialize parameters: ";

}  // namespace vexlor::local_mcp
