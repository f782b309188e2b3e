/*
 * Puts a JSON value into words for argument errors, showing the content of booleans, numbers and
 * strings and just the kind of the rest.
 */
#include "core/json_text.hpp"

namespace vexlor {
namespace {

std::string dumped(const nlohmann::ordered_json& value) {
  // With `replace`, a string holding invalid UTF-8 still gives text instead of throwing while an
  // error is being described.
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

std::string describe_json_value(const nlohmann::ordered_json& value) {
  using Type = nlohmann::ordered_json::value_t;
  switch (value.type()) {
    case Type::null: return "null";
    case Type::boolean: return "boolean `" + dumped(value) + "`";
    case Type::number_integer:
    case Type::number_unsigned: return "integer `" + dumped(value) + "`";
    case Type::number_float: return "floating point `" + dumped(value) + "`";
    // The dump brings its own double quotes, so no backticks are added.
    case Type::string: return "string " + dumped(value);
    case Type::array: return "sequence";
    case Type::object: return "map";
    case Type::binary: return "byte array";
    case Type::discarded: break;
  }
  return "unit value";
}

std::string invalid_type(const nlohmann::ordered_json& value, std::string_view expected) {
  std::string text = "invalid type: " + describe_json_value(value) + ", expected ";
  text += expected;
  return text;
}

}  // namespace vexlor
