/*
 * Tests how page files held in compressed form are found, unpacked and labelled with a content
 * type. A helper class compresses plain texts with Brotli and builds the table over them; a
 * request path is then resolved to an entry, whose bytes are unpacked in a separate step. The
 * table built by the fixture is shared by several tests and must not be changed by them.
 */
#include "config/assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

using vexlor::config::AssetEntry;
using vexlor::config::AssetTable;

namespace {

// A table built like the packer builds it.
class Table {
 public:
  explicit Table(std::vector<std::pair<std::string, std::string>> files) {
    // Sorting puts the keys in byte order, so callers may list their files in any order, as the
    // fixture does.
    std::sort(files.begin(), files.end());
    for (auto& [key, plain] : files) {
      // The encoder writes into a buffer that must be large enough beforehand. The count goes in
      // as the capacity and comes back as the compressed length, to which the buffer is then cut.
      std::string packed(BrotliEncoderMaxCompressedSize(plain.size()) + 16, '\0');
      std::size_t n = packed.size();
      BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                            reinterpret_cast<const std::uint8_t*>(plain.data()), &n,
                            reinterpret_cast<std::uint8_t*>(packed.data()));
      packed.resize(n);
      keys_.push_back(key);
      blobs_.push_back(packed);
      // The compressed bytes are a span into the stored blob, not a copy, so the blob must already
      // be in its final place.
      entries_.push_back({keys_.back(), {reinterpret_cast<const std::uint8_t*>(blobs_.back().data()), n},
                          plain.size()});
    }
    table_ = AssetTable(entries_);
  }
  const AssetTable& get() const { return table_; }

 private:
  // A deque leaves its elements where they are when it grows at the end. A vector could move the
  // strings, and as short strings keep their bytes inside the object, spans taken earlier would
  // dangle.
  std::deque<std::string> keys_, blobs_;
  std::vector<AssetEntry> entries_;
  AssetTable table_;
};

const Table& fixture() {
  // Built on first use and kept until the program ends, so entry pointers taken from it stay valid
  // across tests.
  static const Table t({{"/index.html", "<!doctype html><title>Vexlor</title>"},
                        {"/assets/index-B2cG-x42.js", "console.log(1)"},
                        {"/assets/app.css", "body{}"},
                        {"/docs.html", "docs page"},
                        {"/guide/index.html", "guide"},
                        {"/fonts/KaTeX_Main.woff2", std::string(300000, 'f')}});
  return t;
}

std::string served(std::string_view path) {
  const auto* e = vexlor::config::resolve_request(fixture().get(), path);
  return e == nullptr ? "<none>" : std::string(e->key);
}

}  // namespace

TEST(Assets, RequestPathsResolveInOrder) {
  // Paths are percent-decoded, so %2D matches a hyphen, and a trailing slash is dropped. A name
  // may also match with ".html" or "/index.html" added. The rest gets the start page: "/call/abc",
  // a missing script, and "/%ff%fe", whose bytes are not UTF-8.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/assets/index-B2cG-x42.js", "/assets/index-B2cG-x42.js"},
      {"/assets/index-B2cG-x42.js/", "/assets/index-B2cG-x42.js"},
      {"/assets/index%2DB2cG%2Dx42.js", "/assets/index-B2cG-x42.js"},
      {"/assets/missing-00000000.js", "/index.html"},
      {"/docs", "/docs.html"},
      {"/guide", "/guide/index.html"},
      {"/%ff%fe", "/index.html"},
      {"/call/abc", "/index.html"},
  };
  for (const auto& [path, key] : cases) EXPECT_EQ(served(path), key) << path;
}

TEST(Assets, NoStartPageFailsTheRequest) {
  // Without "/index.html" there is nothing to fall back on, so an unknown path gives null while an
  // exact match still works.
  const Table t(std::vector<std::pair<std::string, std::string>>{{"/a.js", "x"}});
  EXPECT_EQ(vexlor::config::resolve_request(t.get(), "/nothing"), nullptr);
  EXPECT_NE(vexlor::config::resolve_request(t.get(), "/a.js"), nullptr);
}

TEST(Assets, EntriesDecompressToTheirBytes) {
  for (const auto& e : fixture().get().entries()) {
    const auto bytes = vexlor::config::decompress(e);
    ASSERT_TRUE(bytes) << e.key;
    EXPECT_EQ(bytes->size(), e.size);
  }
  const auto* font = fixture().get().find("/fonts/KaTeX_Main.woff2");
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(*vexlor::config::decompress(*font), std::string(300000, 'f'));
  // Only the copied entry is shortened, so the shared fixture stays intact. Half a stream lacks
  // its end, and that must be reported as a failure, not returned as partial text.
  AssetEntry corrupt = *font;
  corrupt.brotli = corrupt.brotli.subspan(0, corrupt.brotli.size() / 2);
  EXPECT_FALSE(vexlor::config::decompress(corrupt));
}

TEST(Assets, ContentTypes) {
  using vexlor::config::content_type_for;
  EXPECT_EQ(content_type_for("/index.html"), "text/html");
  EXPECT_EQ(content_type_for("/assets/index-B2cG-x42.js"), "text/javascript");
  EXPECT_EQ(content_type_for("/assets/a.CSS"), "text/css");
  EXPECT_EQ(content_type_for("/fonts/a.woff2"), "font/woff2");
  // The last dot belongs to the folder "v1.0", not to the file name, so the file counts as having
  // no extension.
  EXPECT_EQ(content_type_for("/v1.0/LICENSE"), "application/octet-stream");
}
