/*
 * Checks the path rules of the vault by feeding them text and comparing the answers, down to the
 * exact failure message. Most checks go through one table, where each row names a rule, a path and
 * the expected text; small lambdas turn the different result types into strings so the rows can be
 * compared alike. These rules judge the text alone, so no files are needed for them. The symlink
 * check is different: it looks at the disk, so its test builds a small tree with links in a
 * temporary directory first.
 */
#include "vault/paths.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace vexlor::vault {
namespace {

namespace fs = std::filesystem;

// What a rule answers: the checked path, or the failure text.
std::string outcome(const Result<fs::path>& r) { return r ? "ok " + r->string() : r.error().display(); }
// A Status carries no value, so success is plain "ok" with no path behind it. The temp file name
// rows end here, which is why they expect "ok" and not "ok report.pdf".
std::string outcome(const Status& r) { return r ? "ok" : r.error().display(); }

TEST(PathRules, EveryRuleOnOneTable) {
  using Rule = std::function<std::string(std::string_view)>;
  // Joins the returned segments with spaces, so a row shows how the path was split and not merely
  // that it passed: "docs//a.md" becomes "ok docs a.md", which proves that the empty segment
  // between the slashes is dropped.
  const Rule relative = [](std::string_view p) {
    auto r = validate_relative_path(p);
    if (!r) return r.error().display();
    std::string joined = "ok";
    for (const auto& s : *r) joined += " " + s;
    return joined;
  };
  // The rows of this rule also fix the order of its checks. "docs\\a.png" breaks both rules and is
  // answered with the path error, so the path is checked before the extension. "docs/a.md/" has a
  // trailing slash the path rule tolerates, yet it is refused because the text no longer ends in
  // the extension.
  const Rule markdown = [](std::string_view p) { return outcome(validate_markdown_path(p)); };
  const Rule attachment = [](std::string_view p) { return outcome(validate_attachment_path(p)); };
  const Rule doc = [](std::string_view p) { return outcome(resolve_doc_path(p)); };
  // The answer is the folder in cleaned form, "docs/a/" giving "docs/a". The docs folder itself is
  // refused, with or without a slash, and the prefix is compared with case, so "Docs/x" fails too.
  const Rule folder = [](std::string_view p) { return outcome(validate_docs_folder(p)); };
  const Rule temp = [](std::string_view p) { return outcome(validate_temp_file_name(p)); };

  struct Case {
    const Rule* rule;
    // Held as std::string and not as a C string, because some rows contain a NUL byte that would
    // cut the text short. Those rows must give their length by hand: the 23 characters of "invalid
    // document path: " plus the 11 of the path make 34. Change the text and the count has to
    // follow.
    std::string path;
    std::string expected;
  } cases[] = {
      {&relative, "", "invalid document path: "},
      {&relative, "/docs/a.md", "invalid document path: /docs/a.md"},
      {&relative, "docs\\a.md", "invalid document path: docs\\a.md"},
      {&relative, "docs//a.md", "ok docs a.md"},
      {&relative, "docs/a/", "ok docs a"},
      {&relative, "docs/./a.md", "invalid document path: docs/./a.md"},
      {&relative, "docs/../a.md", "invalid document path: docs/../a.md"},
      {&relative, "docs/.git/config", "invalid document path: docs/.git/config"},
      {&relative, ".git/config", "invalid document path: .git/config"},
      {&relative, "docs/.hidden.md", "invalid document path: docs/.hidden.md"},
      {&relative, "C:/x.md", "invalid document path: C:/x.md"},
      {&relative, "docs/a:b.md", "invalid document path: docs/a:b.md"},
      {&relative, std::string("docs/a\0b.md", 11), std::string("invalid document path: docs/a\0b.md", 34)},
      {&relative, "docs/a\nb.md", "invalid document path: docs/a\nb.md"},
      {&relative, "docs/a\x7f.md", "invalid document path: docs/a\x7f.md"},
      {&relative, "docs/a\xc2\x85.md", "invalid document path: docs/a\xc2\x85.md"},
      {&relative, "docs/caf\xc3\xa9.md", "ok docs caf\xc3\xa9.md"},
      {&markdown, "docs/Readme.MD", "ok docs/Readme.MD"},
      {&markdown, "docs/a.Md", "ok docs/a.Md"},
      {&markdown, "docs/a.md/", "only markdown documents are supported: docs/a.md/"},
      {&markdown, "docs/a.png", "only markdown documents are supported: docs/a.png"},
      {&markdown, "docs\\a.png", "invalid document path: docs\\a.png"},
      {&attachment, "docs/photo.JPG", "ok docs/photo.JPG"},
      {&attachment, "docs/archive.tar.gz", "ok docs/archive.tar.gz"},
      {&attachment, "docs/file.", "unsupported attachment extension: docs/file."},
      {&attachment, "docs/README", "unsupported attachment extension: docs/README"},
      {&attachment, "docs/notes.md", "unsupported attachment extension: docs/notes.md"},
      {&attachment, "docs/x.d/README", "unsupported attachment extension: docs/x.d/README"},
      {&doc, "docs/board.canvas", "unsupported file extension: docs/board.canvas"},
      {&doc, "docs/a.md", "ok docs/a.md"},
      {&doc, "docs/a.pdf", "ok docs/a.pdf"},
      {&folder, "docs", "folder must be under docs/: docs"},
      {&folder, "docs/", "folder must be under docs/: docs/"},
      {&folder, "Docs/x", "folder must be under docs/: Docs/x"},
      {&folder, "docs/x/y", "ok docs/x/y"},
      {&folder, "docs/a/", "ok docs/a"},
      {&folder, "docs/../x", "invalid document path: docs/../x"},
      {&temp, ".env", "invalid file name: .env"},
      {&temp, "a/b.png", "invalid file name: a/b.png"},
      {&temp, "a\\b.png", "invalid file name: a\\b.png"},
      {&temp, "c:b.png", "invalid file name: c:b.png"},
      {&temp, "", "invalid file name: "},
      {&temp, std::string("a\0.png", 6), std::string("invalid file name: a\0.png", 25)},
      {&temp, "a\tb.png", "invalid file name: a\tb.png"},
      {&temp, "Notes.MD", "ok"},
      {&temp, "report.pdf", "ok"},
      {&temp, "notes", "unsupported file extension: notes"},
      {&temp, "setup.exe", "unsupported file extension: setup.exe"},
      // Attachments whose default application may run them are never handed to it.
      {&temp, "Q3-report.html", "unsupported file extension: Q3-report.html"},
      {&temp, "page.HTM", "unsupported file extension: page.HTM"},
      {&temp, "install.sh", "unsupported file extension: install.sh"},
      {&temp, "tool.js", "unsupported file extension: tool.js"},
      {&temp, "tool.py", "unsupported file extension: tool.py"},
      {&temp, "drawing.svg", "unsupported file extension: drawing.svg"},
      {&temp, "bundle.zip", "unsupported file extension: bundle.zip"},
      {&temp, "sheet.XLSX", "ok"},
      {&temp, "clip.mp4", "ok"},
  };
  // The path is printed on failure because all rows share this one line; an EXPECT lets the
  // remaining rows run after a mismatch.
  for (const auto& c : cases) EXPECT_EQ((*c.rule)(c.path), c.expected) << c.path;
}

// Ties the two lists together: an extension added to the open list but not to the attachment list
// fails here, so nothing can be opened that could not be attached.
TEST(PathRules, OpenInAppListIsPartOfTheAttachmentList) {
  for (auto ext : OPEN_IN_APP_EXTENSIONS) {
    EXPECT_TRUE(is_allowed_attachment("x." + std::string(ext))) << ext;
    EXPECT_TRUE(may_open_in_app("x." + std::string(ext))) << ext;
  }
}

TEST(PathRules, AttachmentListAndExtensionsOfNames) {
  // Pins the length of the list, so adding or removing an extension means changing both numbers
  // here on purpose.
  EXPECT_EQ(ATTACHMENT_EXTENSIONS.size(), 70u);
  // A set drops duplicates, so an equal size proves that no extension is listed twice.
  EXPECT_EQ(std::set<std::string_view>(ATTACHMENT_EXTENSIONS.begin(), ATTACHMENT_EXTENSIONS.end()).size(), 70u);
  for (auto ext : ATTACHMENT_EXTENSIONS) EXPECT_TRUE(is_allowed_attachment("docs/x." + std::string(ext))) << ext;
  // The edges of finding an extension: a name needs something before the dot (".png" fails) and
  // after it ("a." fails), the last dot counts ("x.tar.gz" is judged as gz), case is ignored, and
  // the whole extension must match, so "a.pngx" does not pass as png.
  struct Case {
    const char* path;
    bool allowed;
  } cases[] = {{"a.PNG", true}, {".png", false}, {"png", false}, {"a.", false}, {"a.md", false},
               {"a.canvas", false}, {"dir.png/", false}, {"x.tar.gz", true}, {"a.exe", false}, {"a.pngx", false}};
  for (const auto& c : cases) EXPECT_EQ(is_allowed_attachment(c.path), c.allowed) << c.path;
}

TEST(EnsureNoSymlinks, RefusesLinksOnTheWayAndStopsAtMissingEntries) {
  testing::TempDir dir;
  const fs::path vault = dir.path() / "vault";
  fs::create_directories(vault / "docs" / "real");
  fs::create_directories(dir.path() / "outside");
  fs::create_directory_symlink(dir.path() / "outside", vault / "docs" / "linked");
  // The target "secret" is not created, so this link dangles. A check that followed links would
  // take the entry for a missing one and let it pass; the link itself has to be examined.
  fs::create_symlink(dir.path() / "outside" / "secret", vault / "docs" / "leak.md");

  // The folders exist and are real, while the file does not exist yet: a document about to be
  // created must pass.
  EXPECT_TRUE(ensure_no_symlinks(vault, "docs/real/a.md"));
  // Here the walk meets a missing entry at "new" already. Nothing below it can be a link, so the
  // path is accepted.
  EXPECT_TRUE(ensure_no_symlinks(vault, "docs/new/sub/a.md"));
  EXPECT_EQ(ensure_no_symlinks(vault, "docs/leak.md").error().display(),
            "symlinked paths are not allowed: docs/leak.md");
  // The link is a folder in the middle of the path, and the message still names the whole
  // requested path and not the part that is the link.
  EXPECT_EQ(ensure_no_symlinks(vault, "docs/linked/a.md").error().display(),
            "symlinked paths are not allowed: docs/linked/a.md");
  // A path whose last parts do not exist yet is still refused below a link.
  EXPECT_EQ(ensure_no_symlinks(vault, "docs/linked/new/deeper/a.md").error().display(),
            "symlinked paths are not allowed: docs/linked/new/deeper/a.md");
}

}  // namespace
}  // namespace vexlor::vault
