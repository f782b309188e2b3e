// Path and file-name checks over arbitrary text: anything accepted stays
// beneath the folder it is joined to and has the ending its check promises.
#include "vault/paths.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// ASCII letters are folded by hand, so the locale plays no part: "A.MD" passes. The length check
// keeps the subtraction below from wrapping on short input.
bool ends_with_md(std::string_view text) {
  if (text.size() < 3) return false;
  std::string tail(text.substr(text.size() - 3));
  for (auto& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return tail == ".md";
}

// Accepted paths are relative, name no parent or current folder, and hold no
// backslash or NUL.
void require_beneath(std::string_view input, const std::filesystem::path& checked) {
  require(!input.empty() && input.front() != '/');
  require(input.find('\\') == std::string_view::npos && input.find('\0') == std::string_view::npos);
  require(checked.is_relative() && !checked.empty());
  // A trailing slash shows up as an empty last part when a path is iterated, so an accepted
  // "docs/" would abort here.
  for (const auto& part : checked) require(part != ".." && part != "." && !part.empty());
  const auto base = std::filesystem::path("/vault");
  // The normalising is purely textual and touches no disk: "docs/a.md" becomes "/vault/docs/a.md".
  // The slash at the end of the tested prefix also rules out "/vault" itself and siblings such as
  // "/vaults".
  const auto joined = (base / checked).lexically_normal();
  require(joined.string().starts_with("/vault/"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  using namespace vexlor::vault;

  if (auto doc = resolve_doc_path(input)) {
    require_beneath(input, *doc);
    require(ends_with_md(input) || is_allowed_attachment(input));
  }
  if (auto md = validate_markdown_path(input)) {
    require_beneath(input, *md);
    require(ends_with_md(input));
  }
  if (auto attachment = validate_attachment_path(input)) {
    require_beneath(input, *attachment);
    require(is_allowed_attachment(input));
  }
  if (auto folder = validate_docs_folder(input)) {
    require_beneath(input, *folder);
    // At least two parts are required: "docs/x" has two and passes, while "docs" alone has one and
    // must have been refused.
    require(*folder->begin() == "docs" && std::distance(folder->begin(), folder->end()) >= 2);
  }
  if (validate_temp_file_name(input)) {
    require(!input.empty() && input.front() != '.');
    // The explicit length keeps the NUL in the set; built from the bare literal, the view would
    // stop after the backslash.
    require(input.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos);
    require(ends_with_md(input) || is_allowed_attachment(input));
  } else {
    // The check is called again to get at its error, which must repeat the input byte for byte.
    const std::string text = validate_temp_file_name(input).error().display();
    require(text == "invalid file name: " + std::string(input) || text == "unsupported file extension: " + std::string(input));
  }
  return 0;
}
