#include "lib/commands/args.hpp"

#include <array>
#include <utility>

namespace vexlor::commands {

namespace {

std::string quoted(const Json& value) {
  return "`" + value.dump(-1, ' ', false, Json::error_handler_t::replace) + "`";
}

// Reads one member of a tray-labels object or array into `out`; the detail of
// the failure otherwise.
std::optional<std::string> read_label(const Json& value, std::string& out) {
  if (!value.is_string()) return invalid_type(value, "a string");
  out = value.get<std::string>();
  return std::nullopt;
}

}  // namespace

std::string invalid_type(const Json& value, std::string_view expected) {
  std::string what;
  switch (value.type()) {
    case Json::value_t::null: what = "null"; break;
    case Json::value_t::boolean: what = "boolean " + quoted(value); break;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: what = "integer " + quoted(value); break;
    case Json::value_t::number_float: what = "floating point " + quoted(value); break;
    case Json::value_t::string: what = "string " + value.dump(-1, ' ', false, Json::error_handler_t::replace); break;
    case Json::value_t::array: what = "sequence"; break;
    case Json::value_t::object: what = "map"; break;
    case Json::value_t::binary: what = "byte array"; break;
    case Json::value_t::discarded: what = "unit value"; break;
  }
  std::string text = "invalid type: ";
  text += what;
  text += ", expected ";
  text += expected;
  return text;
}

ArgReader::ArgReader(std::string_view command, Json args, bool bytes_payload, ChannelResolver channels)
    : command_(command), args_(std::move(args)), bytes_payload_(bytes_payload), channels_(std::move(channels)) {}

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
  if (bytes_payload_) {
    reject(key, "command " + command_ + " expected a value for key " + std::string(key) +
                    " but the IPC call used a bytes payload");
    return nullptr;
  }
  if (args_.is_object()) {
    if (auto it = args_.find(key); it != args_.end()) return &*it;
  }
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
      return {};
    }
    out.push_back(element.get<std::string>());
  }
  return out;
}

TrayLabels ArgReader::tray_labels(std::string_view key) {
  const Json* value = lookup(key, false);
  if (value == nullptr) return {};
  TrayLabels labels;
  std::array<std::pair<std::string_view, std::string*>, 3> fields{{
      {"open", &labels.open},
      {"meetings", &labels.meetings},
      {"quit", &labels.quit},
  }};
  if (value->is_array()) {
    if (value->size() != fields.size()) {
      reject(key, "invalid length " + std::to_string(value->size()) + ", expected struct TrayLabels with 3 elements");
      return {};
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (auto detail = read_label((*value)[i], *fields[i].second)) {
        reject(key, std::move(*detail));
        return {};
      }
    }
    return labels;
  }
  if (!value->is_object()) {
    reject(key, invalid_type(*value, "struct TrayLabels"));
    return {};
  }
  // Members in the order they were written, as a streaming reader meets them;
  // unknown members are ignored, missing ones are named after the walk.
  std::array<bool, 3> seen{};
  for (auto it = value->begin(); it != value->end(); ++it) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (it.key() != fields[i].first) continue;
      if (auto detail = read_label(it.value(), *fields[i].second)) {
        reject(key, std::move(*detail));
        return {};
      }
      seen[i] = true;
    }
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!seen[i]) {
      reject(key, "missing field `" + std::string(fields[i].first) + "`");
      return {};
    }
  }
  return labels;
}

ChannelPtr ArgReader::channel(std::string_view key) {
  const Json* value = lookup(key, false);
  if (value == nullptr) return nullptr;
  const auto id = value->is_object() ? value->find("__channel__") : value->end();
  if (!value->is_object() || id == value->end() || !(id->is_string() || id->is_number_unsigned() ||
                                                     id->is_number_integer())) {
    reject(key, invalid_type(*value, "a channel"));
    return nullptr;
  }
  ChannelPtr channel = channels_ ? channels_(*id) : nullptr;
  if (channel == nullptr) {
    reject(key, "unknown channel " + id->dump(-1, ' ', false, Json::error_handler_t::replace));
  }
  return channel;
}

}  // namespace vexlor::commands
