/*
 * Gives a test its own new folder for the lifetime of a TempDir object, with helpers that write
 * and read whole files in binary mode so that bytes stay unchanged.
 */
#pragma once
// A temporary folder removed with its contents at the end of a test.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace vexlor::testing {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vexlor-test-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer; on failure
    // path_ stays empty.
    char* made = ::mkdtemp(tmpl.data());
    path_ = made != nullptr ? std::filesystem::path(made) : std::filesystem::path();
  }
  ~TempDir() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // A copy would delete the same folder twice.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

  // Writes `text` to `relative` (creating folders); `executable` sets mode 0755.
  std::filesystem::path write(std::string_view relative, std::string_view text, bool executable = false) const {
    const auto file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    {
      // The inner block closes the stream, so the text is flushed before the path is returned.
      std::ofstream out(file, std::ios::binary);
      out << text;
    }
    if (executable) {
      std::filesystem::permissions(file, std::filesystem::perms(0755));
    }
    return file;
  }

 private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace vexlor::testing
