/*
 * Compares the two listings of a vault: one gives paths alone, the other gives entries under docs/
 * with text and modification time. The tests mix tracked, untracked, ignored, hidden, linked and
 * special files, then check which names survive in each listing and in what order. Files whose
 * text cannot be read are dropped from the entries with a warning on stderr, so some tests capture
 * that stream around the call.
 */
#include "vault/listing.hpp"

#include "git_fixture.hpp"
#include "vault/documents.hpp"

#include <sys/stat.h>

namespace vexlor::vault {
namespace {

using testing::GitFixture;

class Listing : public GitFixture {};

TEST_F(Listing, WhatBothListingsKeep) {
  // These files are tracked once cloned. The set mixes names that should be listed with hidden
  // paths, an unsupported extension and upper-case variants.
  make_remote("docs", {{"docs/tracked.md", "# T\n"},
                       {"docs/notes/.gitkeep", ""},
                       {"docs/.drafts/a.md", "hidden\n"},
                       {"docs/a/.hidden.md", "hidden\n"},
                       {"docs/img/p.PNG", "png"},
                       {"docs/board.canvas", "{}"},
                       {"docs/board.CANVAS", "{}"},
                       {"docs/setup.exe", "x"},
                       {"README.md", "root\n"},
                       {".gitignore", "docs/ignored.md\n"}});
  const fs::path v = clone_into_vaults("docs", "v");
  // Untracked files are listed as well, unless .gitignore excludes them like the next one.
  write(v / "docs/new.md", "untracked\n");
  write(v / "docs/ignored.md", "ignored\n");
  write(v / "docs/Readme.MD", "upper\n");
  write(v / "docs/latin1.md", "caf\xe9\n");

  auto files = list_documents_blocking(app(), "v");
  ASSERT_TRUE(files.has_value()) << files.error().display();
  // Order is by byte value, so upper case sorts before lower case. The extension check ignores
  // case for .PNG and .MD, but board.CANVAS is left out.
  EXPECT_EQ(*files, (std::vector<std::string>{"README.md", "docs/Readme.MD", "docs/board.canvas", "docs/img/p.PNG",
                                              "docs/latin1.md", "docs/new.md", "docs/tracked.md"}));

  ::testing::internal::CaptureStderr();
  auto entries = list_doc_entries_blocking(app(), "v");
  // The capture ends before the first assertion, so a failure message is not swallowed by it.
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(entries.has_value()) << entries.error().display();
  std::vector<std::string> paths;
  for (const auto& e : *entries) paths.push_back(e.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"docs/Readme.MD", "docs/board.canvas", "docs/img/p.PNG", "docs/new.md",
                                             "docs/notes/.gitkeep", "docs/tracked.md"}));
  EXPECT_EQ((*entries)[0].body, std::optional<std::string>("upper\n"));
  // Canvas files and placeholders are listed without text.
  EXPECT_EQ((*entries)[1].body, std::nullopt);
  EXPECT_EQ((*entries)[4].body, std::nullopt);
  EXPECT_EQ((*entries)[5].body, std::optional<std::string>("# T\n"));
  EXPECT_NE(err.find("skipping unreadable doc docs/latin1.md: io: stream did not contain valid UTF-8"),
            std::string::npos)
      << err;

  struct stat st{};
  ASSERT_EQ(::stat((v / "docs/tracked.md").c_str(), &st), 0);
  // Nanoseconds are cut, not rounded: 5 s and 999999999 ns give 5999 ms.
  EXPECT_EQ((*entries)[5].updated_ms, st.st_mtim.tv_sec * 1000 + st.st_mtim.tv_nsec / 1000000);
}

TEST_F(Listing, CommittedSymlinksNeverCarryTheirTargetsText) {
  const fs::path v = local_vault("v");
  const fs::path outside = dir_.path() / "outside";
  write(outside / "id_rsa", "PRIVATE KEY");
  write(outside / "notes.md", "outside notes");
  write(v / "docs/ok.md", "ok");
  // Git stores a link as its target path, so add -A commits the link and not the key behind it.
  fs::create_symlink(outside / "id_rsa", v / "docs/leak.md");
  fs::create_directory_symlink(outside, v / "docs/linked");
  git(v, {"add", "-A"});
  git(v, {"commit", "-qm", "links"});

  ::testing::internal::CaptureStderr();
  auto entries = list_doc_entries_blocking(app(), "v");
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(entries.has_value()) << entries.error().display();
  // The linked folder is a single entry named docs/linked to git, so notes.md behind it does not
  // turn up either.
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].path, "docs/ok.md");
  EXPECT_NE(err.find("skipping unreadable doc docs/leak.md: symlinked paths are not allowed"), std::string::npos)
      << err;
  // The warning may name the skipped document but must not quote what the link points to.
  EXPECT_EQ(err.find("PRIVATE KEY"), std::string::npos);
}

// A tracked document replaced by a FIFO, and one over the size limit: the
// listing neither hangs nor loads the large text; the large one stays listed,
// the FIFOs are left out (the path-only listing does not open files).
TEST_F(Listing, FifosAreSkippedAndLargeDocumentsListedWithoutText) {
  make_remote("odd", {{"docs/a.md", "# A\n"}, {"docs/pipe.md", "was a file\n"}, {"docs/big.md", "b\n"},
                      {"docs/pipe.png", "png"}});
  const fs::path vault = clone_into_vaults("odd", "odd");
  // The old file has to go first, because mkfifo fails when the name is taken.
  fs::remove(vault / "docs/pipe.md");
  ASSERT_EQ(::mkfifo((vault / "docs/pipe.md").c_str(), 0644), 0);
  fs::remove(vault / "docs/pipe.png");
  ASSERT_EQ(::mkfifo((vault / "docs/pipe.png").c_str(), 0644), 0);
  const FileLimits saved = file_limits();
  set_file_limits({.document_bytes = 32, .attachment_bytes = 32});
  // One byte over the limit of 32.
  write(vault / "docs/big.md", std::string(33, 'b'));

  auto entries = list_doc_entries_blocking(app(), "odd");
  // Restored before the first assertion, which would otherwise leave the small limits in place
  // when it fails.
  set_file_limits(saved);
  ASSERT_TRUE(entries) << entries.error().display();
  std::vector<std::string> seen;
  // Joining path and text into one string lets a single comparison cover both, with "(none)" for
  // an entry without text.
  for (const auto& e : *entries) seen.push_back(e.path + "=" + (e.body ? *e.body : "(none)"));
  EXPECT_EQ(seen, (std::vector<std::string>{"docs/a.md=# A\n", "docs/big.md=(none)"}));
  // All four tracked names, the two FIFOs included.
  EXPECT_EQ(list_documents_blocking(app(), "odd").value().size(), 4u);
}

TEST_F(Listing, NoDocsFolderAndMissingVault) {
  local_vault("v");
  auto entries = list_doc_entries_blocking(app(), "v");
  ASSERT_TRUE(entries.has_value());
  // A vault without docs/ is an empty success; only a missing vault is an error.
  EXPECT_TRUE(entries->empty());
  EXPECT_EQ(list_doc_entries_blocking(app(), "gone").error().display(), "vault not found: gone");
  EXPECT_EQ(list_documents_blocking(app(), "").error().display(), "vault name must not be empty");
}

}  // namespace
}  // namespace vexlor::vault
