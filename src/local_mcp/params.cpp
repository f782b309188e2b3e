#include "local_mcp/params.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <span>
#include <string_view>

namespace vexlor::local_mcp {
namespace {

std::string describe_float(double d) {
  if (std::isnan(d) || std::isinf(d)) return "floating point `" + std::string(std::isnan(d) ? "NaN" : d > 0 ? "inf" : "-inf") + "`";
  std::array<char, 64> buf{};
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), d);
  std::string text(buf.data(), ec == std::errc() ? end : buf.data());
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return "floating point `" + text + "`";
}

// One field of a record: its JSON name, where its value goes, whether null is
// accepted (leaving the field without a value) and whether it is required.
struct Field {
  std::string_view name;
  std::string* text = nullptr;
  std::optional<std::string>* optional_text = nullptr;
};

std::expected<void, std::string> read_fields(Json& arguments, std::span<Field> fields) {
  std::array<bool, 4> set{};
  if (!arguments.is_object()) arguments = Json::object();
  for (auto& [key, value] : arguments.items()) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      Field& f = fields[i];
      if (key != f.name) continue;
      if (value.is_string()) {
        std::string s = std::move(value.get_ref<std::string&>());
        if (f.text != nullptr) {
          *f.text = std::move(s);
        } else {
          *f.optional_text = std::move(s);
        }
        set[i] = true;
      } else if (value.is_null() && f.optional_text != nullptr) {
        f.optional_text->reset();
      } else {
        return std::unexpected("invalid type: " + describe_json_value(value) + ", expected a string");
      }
    }
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!set[i] && fields[i].optional_text == nullptr) {
      return std::unexpected("missing field `" + std::string(fields[i].name) + "`");
    }
  }
  return {};
}

}  // namespace

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float: return describe_float(value.get<double>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::string: return "a string";
    case Json::value_t::binary:
    case Json::value_t::discarded: break;
  }
  return "a value";
}

template <>
std::expected<VaultParam, std::string> from_json<VaultParam>(Json arguments) {
  VaultParam r;
  std::array fields{Field{"vault", &r.vault, nullptr}};
  if (auto read = read_fields(arguments, fields); !read) return std::unexpected(std::move(read.error()));
  return r;
}

template <>
std::expected<DocParam, std::string> from_json<DocParam>(Json arguments) {
  DocParam r;
  std::array fields{Field{"vault", &r.vault, nullptr}, Field{"path", &r.path, nullptr}};
  if (auto read = read_fields(arguments, fields); !read) return std::unexpected(std::move(read.error()));
  return r;
}

template <>
std::expected<WriteDocParam, std::string> from_json<WriteDocParam>(Json arguments) {
  WriteDocParam r;
  std::array fields{Field{"vault", &r.vault, nullptr}, Field{"path", &r.path, nullptr},
                    Field{"markdown", &r.markdown, nullptr}};
  if (auto read = read_fields(arguments, fields); !read) return std::unexpected(std::move(read.error()));
  return r;
}

template <>
std::expected<OpenInAppParam, std::string> from_json<OpenInAppParam>(Json arguments) {
  OpenInAppParam r;
  std::array fields{Field{"vault", &r.vault, nullptr}, Field{"path", nullptr, &r.path}};
  if (auto read = read_fields(arguments, fields); !read) return std::unexpected(std::move(read.error()));
  return r;
}

}  // namespace vexlor::local_mcp
