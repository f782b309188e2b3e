/*
 * Turns the `arguments` object of a tool call into a typed record. Each `from_json` specialisation
 * builds a small table that pairs field names with pointers into its record, then hands the table
 * to one shared reader. The reader moves strings out of the JSON straight into the record, so the
 * JSON is consumed. The first problem is returned as text and the half-filled record is dropped.
 */
#include "local_mcp/params.hpp"

#include "core/json_text.hpp"

#include <array>
#include <span>
#include <string_view>

namespace vexlor::local_mcp {
namespace {

// One field of a record: its JSON name, where its value goes, whether null is
// accepted (leaving the field without a value) and whether it is required.
struct Field {
  std::string_view name;
  std::string* text = nullptr;
  std::optional<std::string>* optional_text = nullptr;
};

std::expected<void, std::string> read_fields(Json& arguments, std::span<Field> fields) {
  // One flag per entry of `fields`, at the same index, so a record may have at most four fields;
  // the largest here has three.
  std::array<bool, 4> set{};
  // Anything but an object reads as an empty one, so the answer is then the first required field
  // reported as missing.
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
        // A null for a required field also ends here, as a wrong type rather than a missing field.
        return std::unexpected(invalid_type(value, "a string"));
      }
    }
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // With {"path":"a.md"} read as a `DocParam`, the flags are {false, true} and the error is
    // "missing field `vault`".
    if (!set[i] && fields[i].optional_text == nullptr) {
      return std::unexpected("missing field `" + std::string(fields[i].name) + "`");
    }
  }
  return {};
}

}  // namespace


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
