/*
 * Reads typed arguments from one JSON object and keeps the first failure in `error_`. The readers
 * go through `lookup`, which returns nullptr once an error is set, so `reject` runs at most once
 * per object. A failed read gives an empty string, false, an empty list or a null pointer, some of
 * which look like real values; the caller has to check `status()` after its reads and before using
 * them.
 */
#include "lib/commands/args.hpp"

#include <utility>

namespace vexlor::commands {

namespace {

// Reads one string member of a record into `out`; the detail of the failure
// otherwise.
std::optional<std::string> read_member(const Json& value, std::string& out) {
  if (!value.is_string()) return invalid_type(value, "a string");
  out = value.get<std::string>();
  return std::nullopt;
}

}  // namespace

ArgReader::ArgReader(std::string_view command, Json args, ChannelResolver channels)
    : command_(command), args_(std::move(args)), channels_(std::move(channels)) {}

// For key `runId` of `stop_agent_run` holding 5 the text is: invalid args `runId` for command
// `stop_agent_run`: invalid type: integer `5`, expected a string.
void ArgReader::reject(std::string_view key, std::string detail) {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += command_;
  text += "`: ";
  text += detail;
  error_ = AppError::message(std::move(text));
}

const Json* ArgReader::lookup(std::string_view key, bool missing_ok) {
  if (error_) return nullptr;
  if (args_.is_object()) {
    // The pointer refers into `args_`, so it is good only as long as this reader keeps its
    // arguments.
    if (auto it = args_.find(key); it != args_.end()) return &*it;
  }
  // Arguments that are not an object end up here too, as a missing key.
  if (!missing_ok) reject(key, "command " + command_ + " missing required key " + std::string(key));
  return nullptr;
}

std::string ArgReader::string(std::string_view key) {
  const Json* value = lookup(key, false);
  if (value == nullptr) return {};
  if (!value->is_string()) {
    reject(key, invalid_type(*value, "a string"));
    return {};
  }
  return value->get<std::string>();
}

std::optional<std::string> ArgReader::optional_string(std::string_view key) {
  const Json* value = lookup(key, true);
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (!value->is_string()) {
    reject(key, invalid_type(*value, "a string"));
    return std::nullopt;
  }
  return value->get<std::string>();
}

bool ArgReader::boolean(std::string_view key) {
  const Json* value = lookup(key, false);
  if (value == nullptr) return false;
  if (!value->is_boolean()) {
    reject(key, invalid_type(*value, "a boolean"));
    return false;
  }
  return value->get<bool>();
}

std::vector<std::string> ArgReader::strings(std::string_view key) {
  const Json* value = lookup(key, false);
  if (value == nullptr) return {};
  if (!value->is_array()) {
    reject(key, invalid_type(*value, "a sequence"));
    return {};
  }
  std::vector<std::string> out;
  out.reserve(value->size());
  for (const auto& element : *value) {
    if (!element.is_string()) {
      reject(key, invalid_type(element, "a string"));
      // One bad element drops the whole list, including the strings already read.
      return {};
    }
    out.push_back(element.get<std::string>());
  }
  return out;
}

std::vector<std::string> ArgReader::string_record(std::string_view key, std::string_view type,
                                                  std::span<const std::string_view> members) {
  const Json* value = lookup(key, false);
  if (value == nullptr) return {};
  std::vector<std::string> fields(members.size());
  if (value->is_array()) {
    // Two strings for three members fail with `invalid length 2, expected struct TrayLabels with 3
    // elements`.
    if (value->size() != members.size()) {
      reject(key, "invalid length " + std::to_string(value->size()) + ", expected struct " + std::string(type) +
                      " with " + std::to_string(members.size()) + " elements");
      return {};
    }
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (auto detail = read_member((*value)[i], fields[i])) {
        reject(key, std::move(*detail));
        return {};
      }
    }
    return fields;
  }
  if (!value->is_object()) {
    reject(key, invalid_type(*value, "struct " + std::string(type)));
    return {};
  }
  // Members in the order they were written, as a streaming reader meets them;
  // unknown members are ignored, missing ones are named after the walk.
  std::vector<bool> seen(members.size(), false);
  // A wrong type is reported before a missing member, and by position in the input:
  // {"quit":5,"open":6} names integer `5`, even if `open` comes first in `members`.
  for (auto it = value->begin(); it != value->end(); ++it) {
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (it.key() != members[i]) continue;
      if (auto detail = read_member(it.value(), fields[i])) {
        reject(key, std::move(*detail));
        return {};
      }
      seen[i] = true;
    }
  }
  // Here the order is that of `members`, so an empty object names the first of them.
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (!seen[i]) {
      reject(key, "missing field `" + std::string(members[i]) + "`");
      return {};
    }
  }
  return fields;
}

ChannelPtr ArgReader::channel(std::string_view key) {
  const Json* value = lookup(key, false);
  if (value == nullptr) return nullptr;
  const bool shaped = value->is_object() && value->contains("__channel__");
  if (!shaped) {
    reject(key, invalid_type(*value, "a channel"));
    return nullptr;
  }
  // An empty `channels_` would throw if called, hence the test. The resolver gets the whole
  // object, not just the id.
  std::optional<ChannelPtr> channel = channels_ ? channels_(*value) : std::nullopt;
  // No answer and a null channel count as the same failure, so a successful read never gives
  // nullptr.
  if (!channel || *channel == nullptr) {
    reject(key, "unknown channel " + value->at("__channel__").dump(-1, ' ', false, Json::error_handler_t::replace));
    return nullptr;
  }
  return *channel;
}

}  // namespace vexlor::commands
