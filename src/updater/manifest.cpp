/*
 * Turns the manifest text into a `Manifest` for one platform, reporting the first problem as an
 * error. Fields are read through two helpers, one for required and one for optional strings, and
 * unknown fields are ignored. The version is checked only for being a non-empty string.
 */
#include "updater/manifest.hpp"

#include <nlohmann/json.hpp>

namespace vexlor::updater {
namespace {

using nlohmann::json;

AppError invalid(std::string_view why) { return AppError::message("invalid update manifest: " + std::string(why)); }

Result<std::string> required_string(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
    return fail(invalid(std::string("\"") + key + "\" must be a non-empty string"));
  }
  return it->get<std::string>();
}

// Two layers: the outer result fails on a wrong type, the inner optional is empty when the key is
// missing or null.
Result<std::optional<std::string>> optional_string(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return fail(invalid(std::string("\"") + key + "\" must be a string"));
  return std::optional<std::string>(it->get<std::string>());
}

}  // namespace

Result<Manifest> parse_manifest(std::string_view json_text, std::string_view target) {
  // With exceptions off, bad JSON yields a discarded value to test for.
  const json doc = json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return fail(invalid("not JSON"));
  if (!doc.is_object()) return fail(invalid("not a JSON object"));

  Manifest m;
  auto version = required_string(doc, "version");
  if (!version) return fail(version.error());
  m.version = std::move(*version);
  auto notes = optional_string(doc, "notes");
  if (!notes) return fail(notes.error());
  m.notes = std::move(*notes);
  auto date = optional_string(doc, "pub_date");
  if (!date) return fail(date.error());
  m.pub_date = std::move(*date);

  // Without "platforms" the package is read from the top level.
  const json* entry = &doc;
  if (const auto platforms = doc.find("platforms"); platforms != doc.end()) {
    if (!platforms->is_object()) return fail(invalid("\"platforms\" must be an object"));
    const auto it = platforms->find(std::string(target));
    // No entry for this platform is a valid answer: the version is returned without a package, and
    // a top-level "url" is not used instead. Once an entry is chosen, both its strings are
    // required.
    if (it == platforms->end()) return m;
    if (!it->is_object()) return fail(invalid("the entry for " + std::string(target) + " must be an object"));
    entry = &*it;
  }
  auto url = required_string(*entry, "url");
  if (!url) return fail(url.error());
  auto signature = required_string(*entry, "signature");
  if (!signature) return fail(signature.error());
  m.package = Package{std::move(*url), std::move(*signature)};
  return m;
}

// Fixed when compiled; the text must match a key under "platforms" exactly.
std::string_view default_target() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#else
  return "linux-unknown";
#endif
}

}  // namespace vexlor::updater
