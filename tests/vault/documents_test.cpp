/*
 * Runs the document, attachment, folder and move operations against a real git vault on disk. Each
 * test starts with a fresh vault "v" that has no commits. Files are prepared either through the
 * operations themselves or through the fixture's plain write, which bypasses their checks;
 * afterwards the returned value and the state left on disk are compared. Errors are compared as
 * whole display strings, so rewording a message breaks tests here. File limits and the detail
 * switches are process-wide, so a test that changes them in its own process also sets them back.
 */
#include "vault/documents.hpp"

#include "git_fixture.hpp"
#include "vault/beneath.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

namespace vexlor::vault {
namespace {

using testing::GitFixture;

// Fixture with one empty vault and helpers that flatten a result to text, so a single EXPECT_EQ
// checks both the outcome and the exact message.
class Documents : public GitFixture {
 protected:
  // The base must go first: local_vault runs git, which depends on the environment and protocol
  // list set there.
  void SetUp() override {
    GitFixture::SetUp();
    vault_ = local_vault("v");
  }
  std::string err(const Status& s) { return s ? "ok" : s.error().display(); }
  // Drops the value on success, so tests that care about the content compare the result itself.
  template <class T>
  std::string err(const Result<T>& r) {
    return r ? "ok" : r.error().display();
  }
  fs::path vault_;
};

TEST_F(Documents, WriteAndReadDocuments) {
  // Neither docs/new nor docs/new/sub exists yet; the write has to create both.
  ASSERT_TRUE(write_document_blocking(app(), "v", "docs/new/sub/a.md", "a long first text\n"));
  EXPECT_TRUE(fs::is_directory(vault_ / "docs/new/sub"));
  // The second text is shorter than the first (5 bytes against 18), so an overwrite without
  // truncation would leave a visible tail.
  ASSERT_TRUE(write_document_blocking(app(), "v", "docs/new/sub/a.md", "short"));
  EXPECT_EQ(read_document_blocking(app(), "v", "docs/new/sub/a.md"), "short");
  // The outer result carries an error, the inner optional says whether the file exists;
  // read_document has no such middle state.
  EXPECT_EQ(read_doc_source_blocking(app(), "v", "docs/new/sub/a.md").value(), std::optional<std::string>("short"));
  // An empty document is a document: it reads back as "" and is not reported as missing.
  ASSERT_TRUE(write_document_blocking(app(), "v", "docs/empty.md", ""));
  EXPECT_EQ(read_document_blocking(app(), "v", "docs/empty.md"), "");
  // No temporary file is left beside the document.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(vault_ / "docs/new/sub")) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"a.md"});

  // A replaced file keeps its permissions.
  ::chmod((vault_ / "docs/empty.md").c_str(), 0640);
  // The mode was changed after the file was created, so a replacement that brings in a new file
  // has to carry 0640 over.
  ASSERT_TRUE(write_document_blocking(app(), "v", "docs/empty.md", "x"));
  EXPECT_EQ(fs::status(vault_ / "docs/empty.md").permissions(), fs::perms(0640));
}

// Without O_TMPFILE the temporary file has a name while it is written; a writer
// killed then leaves it inside .git, never in the work tree, and the vault's
// next first use removes it.
TEST_F(Documents, AKilledWriterLeavesNothingInTheWorkTree) {
  // Set before the fork, so the child inherits the switch and also takes the path with a named
  // temporary file.
  detail::set_tmpfile_unsupported_for_testing(true);
  ASSERT_TRUE(write_document_blocking(app(), "v", "docs/kept.md", "kept\n"));
  EXPECT_EQ(read_document_blocking(app(), "v", "docs/kept.md"), "kept\n");

  // The write is killed in a child so that the test process survives to inspect what is left on
  // disk.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // SIGKILL cannot be caught, so no destructor or cleanup in the child gets to run. If the hook
    // did not fire, _exit(0) would end the child without running the parent's test teardown a
    // second time.
    detail::set_partial_write_hook_for_testing([] { ::raise(SIGKILL); });
    (void)write_document_blocking(app(), "v", "docs/big.md", std::string(1 << 16, 'x'));
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Tells the intended kill apart from the normal exit that follows a completed write; without it
  // the checks below could pass for the wrong reason.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the write ended before the kill: " << status;
  detail::set_tmpfile_unsupported_for_testing(false);

  // What a sync would add: only the finished document.
  EXPECT_EQ(git(vault_, {"status", "--porcelain", "--untracked-files=all", "--ignored"}), "?? docs/kept.md");
  // Git does not report the contents of .git, even with --ignored, so the leftover has to be
  // looked for directly.
  std::vector<fs::path> left;
  for (const auto& e : fs::directory_iterator(vault_ / ".git/vexlor-tmp")) left.push_back(e.path());
  ASSERT_EQ(left.size(), 1u);
  // Half of the 65536 bytes were written: 1 << 15 is 32768. This shows that the hook stopped the
  // child in the middle of the data.
  EXPECT_EQ(fs::file_size(left[0]), std::size_t{1} << 15);

  // This process has used the vault already; a new start sweeps it.
  detail::sweep_temp_files(vault_);
  // The child was reaped by waitpid above, so the writer of this file is gone by the time of the
  // sweep.
  EXPECT_TRUE(fs::is_empty(vault_ / ".git/vexlor-tmp"));
}

TEST_F(Documents, TheFirstUseOfAVaultSweepsLeftoverTemporaryFiles) {
  const fs::path temp = vault_ / ".git/vexlor-tmp";
  fs::create_directories(temp);
  // Linux process ids stay below 4194304, so 999999999 cannot belong to a running process.
  write(temp / "999999999-0-1", "left by a writer that is gone");
  // The same name pattern with a live process id: the sweep must tell the two apart by the leading
  // number.
  write(temp / (std::to_string(::getpid()) + "-0-1"), "being written by this process");
  // SetUp only ran git on the vault, so this read is its first use here. The sweep happens as a
  // side effect, even though the document asked for does not exist.
  EXPECT_EQ(read_doc_source_blocking(app(), "v", "docs/a.md").value(), std::nullopt);
  EXPECT_FALSE(fs::exists(temp / "999999999-0-1"));
  EXPECT_TRUE(fs::exists(temp / (std::to_string(::getpid()) + "-0-1")));
}

// New names that look like an existing one, or read differently from what they
// are, are refused by every operation that makes a name; existing files of
// such names stay usable.
TEST_F(Documents, LookalikeAndHiddenCharacterNamesAreRefused) {
  // These files are made with the plain write, since the operations under test would refuse some
  // of the names.
  write(vault_ / "docs/Note.md", "note");
  write(vault_ / "docs/Caf\u00e9.md", "nfc");  // é as one code point
  write(vault_ / "docs/Plans/.gitkeep", "");
  write(vault_ / "docs/old\u202egnp.md", "made elsewhere");
  write(vault_ / "docs/src.md", "source");
  // The message names the existing path first and the requested one last, as in "(docs/Note.md):
  // docs/note.md". When a folder on the way clashes, the existing path is that folder.
  const std::string clash = "a name differing only in letter case or Unicode form already exists (";
  const std::string hidden = "names must not hold bidirectional controls or zero-width characters: ";
  // The operation is stored as a callable, so nothing touches the vault until the loop reaches the
  // row.
  struct Case {
    const char* what;
    std::function<Status()> op;
    std::string error;
  };
  // The rows run in order on the same vault. Both refused moves must leave docs/src.md in place,
  // because the last row renames it. The attachment row succeeds because docs/NOTE.md.png differs
  // from docs/Note.md in more than case, and its empty base64 text is valid content.
  const std::vector<Case> cases = {
      {"case", [&] { return write_document_blocking(app(), "v", "docs/note.md", "x"); },
       clash + "docs/Note.md): docs/note.md"},
      {"NFD", [&] { return write_document_blocking(app(), "v", "docs/Cafe\u0301.md", "x"); },
       clash + "docs/Caf\u00e9.md): docs/Cafe\u0301.md"},
      {"case and NFD", [&] { return write_document_blocking(app(), "v", "docs/CAFE\u0301.md", "x"); },
       clash + "docs/Caf\u00e9.md): docs/CAFE\u0301.md"},
      {"folder on the way", [&] { return write_document_blocking(app(), "v", "docs/plans/a.md", "x"); },
       clash + "docs/Plans): docs/plans/a.md"},
      {"attachment", [&] { return write_file_base64_blocking(app(), "v", "docs/NOTE.md.png", ""); }, "ok"},
      {"new folder", [&] { return create_doc_folder_blocking(app(), "v", "docs/PLANS"); },
       clash + "docs/Plans): docs/PLANS"},
      {"move", [&] { return move_document_blocking(app(), "v", "docs/src.md", "docs/NOTE.md"); },
       clash + "docs/Note.md): docs/NOTE.md"},
      {"right-to-left override", [&] { return write_document_blocking(app(), "v", "docs/x\u202egnp.md", "x"); },
       hidden + "docs/x\u202egnp.md"},
      {"isolate", [&] { return create_doc_folder_blocking(app(), "v", "docs/a\u2066b"); }, hidden + "docs/a\u2066b"},
      {"zero-width space", [&] { return write_document_blocking(app(), "v", "docs/no\u200bte.md", "x"); },
       hidden + "docs/no\u200bte.md"},
      {"zero-width joiner in a new folder", [&] { return write_file_base64_blocking(app(), "v", "docs/n/\u200d/a.png", ""); },
       hidden + "docs/n/\u200d/a.png"},
      {"byte order mark", [&] { return move_document_blocking(app(), "v", "docs/src.md", "docs/\ufeffsrc2.md"); },
       hidden + "docs/\ufeffsrc2.md"},
      // What stays allowed: the same name again, a name's own case changed by a
      // move, and the existing file with a control in its name.
      {"same name", [&] { return write_document_blocking(app(), "v", "docs/Note.md", "again"); }, "ok"},
      {"existing odd name", [&] { return write_document_blocking(app(), "v", "docs/old\u202egnp.md", "y"); }, "ok"},
      {"case rename", [&] { return move_document_blocking(app(), "v", "docs/src.md", "docs/Src.md"); }, "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(err(c.op()), c.error) << c.what;
  // Meaningful only on a case-sensitive file system, where docs/Note.md does not answer to the
  // name docs/note.md.
  EXPECT_FALSE(fs::exists(vault_ / "docs/note.md"));
  EXPECT_FALSE(fs::exists(vault_ / "docs/PLANS"));
  // The bad name was one level further down, so the missing parent shows that the whole path is
  // checked before any folder is made.
  EXPECT_FALSE(fs::exists(vault_ / "docs/n"));
  EXPECT_TRUE(fs::exists(vault_ / "docs/Src.md"));
  EXPECT_EQ(read_document_blocking(app(), "v", "docs/old\u202egnp.md"), "y");
  EXPECT_EQ(read_document_blocking(app(), "v", "docs/Note.md"), "again");
}

// A reader thread polls one document while the main thread keeps replacing it; each read must
// return one of the two complete texts.
TEST_F(Documents, ReadersNeverSeeAHalfWrittenDocument) {
  // The texts differ in both length and letter, so a truncated, mixed or partly overwritten result
  // equals neither.
  const std::string a(1 << 20, 'a');
  const std::string b(1 << 19, 'b');
  ASSERT_TRUE(write_document_blocking(app(), "v", "docs/big.md", a));
  // Both are shared between the threads and therefore atomic: the flag stops the reader, the
  // counter collects bad reads.
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done) {
      auto text = read_doc_source_blocking(app(), "v", "docs/big.md");
      // An error or a missing file counts as torn too, so a replacement that removes the old file
      // before the new one is in place would be caught.
      if (!text || !*text || (**text != a && **text != b)) ++torn;
    }
  });
  // The file starts as a, so even rounds write b and odd rounds write a; each of the 40 writes
  // changes the content.
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(write_document_blocking(app(), "v", "docs/big.md", i % 2 == 0 ? b : a));
  // The flag has to be set before the join, since the reader loops until it sees it.
  done = true;
  reader.join();
  EXPECT_EQ(torn, 0);
}

TEST_F(Documents, MissingFoldersAndBadText) {
  // For read_doc_source a missing file, or a missing folder on the way, is a successful empty
  // answer; read_document reports the same case as an error.
  EXPECT_EQ(read_doc_source_blocking(app(), "v", "docs/missing.md").value(), std::optional<std::string>());
  EXPECT_EQ(read_doc_source_blocking(app(), "v", "docs/no/such/a.md").value(), std::optional<std::string>());
  EXPECT_EQ(err(read_document_blocking(app(), "v", "docs/missing.md")), "io: No such file or directory");
  // A folder with a Markdown name passes the extension check, so the error comes from the attempt
  // to read it.
  fs::create_directories(vault_ / "docs/notes.md");
  EXPECT_EQ(err(read_doc_source_blocking(app(), "v", "docs/notes.md")), "io: Is a directory");
  // In UTF-8 the byte E9 opens a three-byte sequence, but the text ends right after it.
  write(vault_ / "docs/latin1.md", "caf\xe9");
  EXPECT_EQ(err(read_document_blocking(app(), "v", "docs/latin1.md")), "io: stream did not contain valid UTF-8");
  // A missing vault is an error for both readers, unlike a missing document.
  EXPECT_EQ(err(read_doc_source_blocking(app(), "nope", "docs/a.md")), "vault not found: nope");
  EXPECT_EQ(err(read_document_blocking(app(), "nope", "docs/a.md")), "vault not found: nope");
  EXPECT_EQ(err(write_document_blocking(app(), "v", "docs/a.png", "x")), "only markdown documents are supported: docs/a.png");
}

TEST_F(Documents, MovesNeverOverwrite) {
  write(vault_ / "docs/a.md", "a");
  write(vault_ / "docs/b.md", "b");
  // A folder can occupy the destination just as a file can.
  fs::create_directories(vault_ / "docs/folder.md");
  EXPECT_EQ(err(move_document_blocking(app(), "v", "docs/a.md", "docs/b.md")), "destination already exists: docs/b.md");
  EXPECT_EQ(err(move_document_blocking(app(), "v", "docs/a.md", "docs/folder.md")),
            "destination already exists: docs/folder.md");
  // The refused move left the destination's own text alone.
  EXPECT_EQ(read_file(vault_ / "docs/b.md"), "b");
  EXPECT_EQ(err(move_document_blocking(app(), "v", "docs/gone.md", "docs/c.md")), "file not found: docs/gone.md");
  // Only files can be moved: a folder as the source is reported as not found although it exists.
  EXPECT_EQ(err(move_document_blocking(app(), "v", "docs/folder.md", "docs/c.md")), "file not found: docs/folder.md");
  // The missing folder docs/b is created for the destination; docs/b.md beside it is a different
  // name and no obstacle.
  EXPECT_EQ(err(move_document_blocking(app(), "v", "docs/a.md", "docs/b/c.md")), "ok");
  EXPECT_EQ(read_file(vault_ / "docs/b/c.md"), "a");
  EXPECT_TRUE(fs::is_directory(vault_ / "docs"));
  // A document may move to an attachment name and back.
  EXPECT_EQ(err(move_document_blocking(app(), "v", "docs/b/c.md", "docs/c.txt")), "ok");
  EXPECT_EQ(err(move_document_blocking(app(), "v", "docs/c.txt", "docs/c.md")), "ok");
  // Moves accept fewer extensions than the listings show: .canvas files are listed but cannot be
  // the target of a move.
  EXPECT_EQ(err(move_document_blocking(app(), "v", "docs/c.md", "docs/c.canvas")),
            "unsupported file extension: docs/c.canvas");
}

TEST_F(Documents, DeletesAndFolders) {
  write(vault_ / "docs/a.md", "a");
  EXPECT_EQ(err(delete_doc_file_blocking(app(), "v", "docs/a.md")), "ok");
  EXPECT_FALSE(fs::exists(vault_ / "docs/a.md"));
  // docs is empty now, yet deleting its last file does not remove the folder.
  EXPECT_TRUE(fs::is_directory(vault_ / "docs"));
  // Deleting is idempotent: a missing file, or a missing folder on the way, counts as done.
  EXPECT_EQ(err(delete_doc_file_blocking(app(), "v", "docs/a.md")), "ok");
  EXPECT_EQ(err(delete_doc_file_blocking(app(), "v", "docs/none/a.md")), "ok");
  fs::create_directories(vault_ / "docs/dir.md");
  EXPECT_EQ(err(delete_doc_file_blocking(app(), "v", "docs/dir.md")), "io: Is a directory");

  EXPECT_EQ(err(create_doc_folder_blocking(app(), "v", "docs/x/y")), "ok");
  // Git does not track empty folders, so an empty .gitkeep is what makes the new folder visible to
  // it.
  EXPECT_EQ(fs::file_size(vault_ / "docs/x/y/.gitkeep"), 0u);
  // Creating a folder that exists succeeds and truncates its .gitkeep back to zero bytes.
  write(vault_ / "docs/x/y/.gitkeep", "junk");
  EXPECT_EQ(err(create_doc_folder_blocking(app(), "v", "docs/x/y")), "ok");
  EXPECT_EQ(fs::file_size(vault_ / "docs/x/y/.gitkeep"), 0u);
  EXPECT_EQ(err(create_doc_folder_blocking(app(), "v", "docs")), "folder must be under docs/: docs");

  write(vault_ / "docs/x/y/keep.md", "k");
  // With a document still inside, the call succeeds but removes only the placeholder; the folder
  // and the document stay.
  EXPECT_EQ(err(delete_doc_folder_blocking(app(), "v", "docs/x/y")), "ok");
  EXPECT_TRUE(fs::exists(vault_ / "docs/x/y/keep.md"));
  EXPECT_FALSE(fs::exists(vault_ / "docs/x/y/.gitkeep"));
  fs::remove(vault_ / "docs/x/y/keep.md");
  // The placeholder is already gone and the folder is empty, so this second call removes the
  // folder itself.
  EXPECT_EQ(err(delete_doc_folder_blocking(app(), "v", "docs/x/y")), "ok");
  EXPECT_FALSE(fs::exists(vault_ / "docs/x/y"));
  EXPECT_EQ(err(delete_doc_folder_blocking(app(), "v", "docs/never")), "ok");
}

TEST_F(Documents, Attachments) {
  // Eight bytes encode to twelve characters, the last of them padding. The bytes include a CR LF
  // pair and are not valid UTF-8, so any text handling on the way would damage them.
  EXPECT_EQ(err(write_file_base64_blocking(app(), "v", "docs/img/a.png", "iVBORw0KGgo=")), "ok");
  EXPECT_EQ(read_file(vault_ / "docs/img/a.png"), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(read_file_base64_blocking(app(), "v", "docs/img/a.png"), "iVBORw0KGgo=");
  EXPECT_EQ(read_doc_attachment_blocking(app(), "v", "docs/img/a.png").value(), std::optional<std::string>("iVBORw0KGgo="));
  // The two attachment readers differ like the document readers: one answers a missing file with
  // an empty optional, the other with an error.
  EXPECT_EQ(read_doc_attachment_blocking(app(), "v", "docs/img/none.png").value(), std::optional<std::string>());
  EXPECT_EQ(err(read_file_base64_blocking(app(), "v", "docs/img/none.png")), "io: No such file or directory");

  // Empty base64 text gives a zero-byte file, which must not be mistaken for a missing one.
  EXPECT_EQ(err(write_file_base64_blocking(app(), "v", "docs/e/empty.pdf", "")), "ok");
  EXPECT_EQ(read_doc_attachment_blocking(app(), "v", "docs/e/empty.pdf").value(), std::optional<std::string>(""));

  // Without the final "=" the text has 11 characters, which is not a multiple of four.
  EXPECT_EQ(err(write_file_base64_blocking(app(), "v", "docs/bad/a.png", "iVBORw0KGgo")),
            "invalid base64 content: Invalid padding");
  // The newline is byte value 10 and follows the four characters at offsets 0 to 3; line breaks
  // inside base64 are not skipped.
  EXPECT_EQ(err(write_file_base64_blocking(app(), "v", "docs/bad/a.png", "iVBO\nRw0KGgo=")),
            "invalid base64 content: Invalid symbol 10, offset 4.");
  // The content is decoded before any folder is created, so a rejected upload leaves nothing
  // behind.
  EXPECT_FALSE(fs::exists(vault_ / "docs/bad"));
  EXPECT_EQ(err(write_file_base64_blocking(app(), "v", "docs/a.md", "")), "unsupported attachment extension: docs/a.md");
}

TEST_F(Documents, SymbolicLinksAreNeverFollowed) {
  // A sibling of the application folder, so it lies outside the vault.
  const fs::path outside = dir_.path() / "outside";
  write(outside / "id_rsa", "PRIVATE KEY");
  fs::create_directories(vault_ / "docs");
  // Two links stand in for the file itself and one for a folder on the way, which need separate
  // checks.
  fs::create_symlink(outside / "id_rsa", vault_ / "docs/leak.md");
  fs::create_symlink(outside / "id_rsa", vault_ / "docs/leak.png");
  fs::create_directory_symlink(outside, vault_ / "docs/linked");

  const std::string refused = "symlinked paths are not allowed: ";
  EXPECT_EQ(err(read_doc_source_blocking(app(), "v", "docs/leak.md")), refused + "docs/leak.md");
  EXPECT_EQ(err(read_document_blocking(app(), "v", "docs/leak.md")), refused + "docs/leak.md");
  EXPECT_EQ(err(read_doc_attachment_blocking(app(), "v", "docs/leak.png")), refused + "docs/leak.png");
  EXPECT_EQ(err(write_document_blocking(app(), "v", "docs/leak.md", "x")), refused + "docs/leak.md");
  // The folders below the link do not exist outside; creating them through the link would already
  // be a leak, which is checked below.
  EXPECT_EQ(err(write_document_blocking(app(), "v", "docs/linked/new/deep/a.md", "x")),
            refused + "docs/linked/new/deep/a.md");
  // No such file exists in the outside folder, so a followed link would give "file not found"; the
  // refusal proves the link was noticed first.
  EXPECT_EQ(err(move_document_blocking(app(), "v", "docs/linked/id_rsa.txt", "docs/x.txt")),
            refused + "docs/linked/id_rsa.txt");
  // Deleting a missing file normally succeeds, so only the refusal shows that the link was not
  // followed.
  EXPECT_EQ(err(delete_doc_file_blocking(app(), "v", "docs/linked/id_rsa.txt")), refused + "docs/linked/id_rsa.txt");
  EXPECT_EQ(err(create_doc_folder_blocking(app(), "v", "docs/linked/sub")), refused + "docs/linked/sub");
  EXPECT_EQ(read_file(outside / "id_rsa"), "PRIVATE KEY");
  EXPECT_FALSE(fs::exists(outside / "new"));
  EXPECT_FALSE(fs::exists(outside / "sub"));

  // A link that appears after the path check is refused by the access itself.
  EXPECT_EQ(err(detail::write_file_beneath(vault_, "docs/linked/b.md", "x")), refused + "docs/linked/b.md");
  // This file does exist behind the link, so following it would return the key text instead of an
  // error.
  EXPECT_EQ(err(detail::read_file_beneath(vault_, "docs/linked/id_rsa", false, 1 << 20)), refused + "docs/linked/id_rsa");
  EXPECT_EQ(err(detail::read_file_beneath(vault_, "docs/leak.md", true, 1 << 20)), refused + "docs/leak.md");
  EXPECT_FALSE(fs::exists(outside / "b.md"));
}

// Files that are not regular (a FIFO would block the read for good, waiting for
// a writer) are refused at once by every read.
TEST_F(Documents, FifosAreRefusedWithoutWaiting) {
  fs::create_directories(vault_ / "docs");
  // The names carry accepted extensions, so the refusal comes from the file type and not from the
  // name.
  ASSERT_EQ(::mkfifo((vault_ / "docs/pipe.md").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo((vault_ / "docs/pipe.png").c_str(), 0644), 0);
  EXPECT_EQ(err(read_document_blocking(app(), "v", "docs/pipe.md")), "io: not a regular file: docs/pipe.md");
  EXPECT_EQ(err(read_doc_source_blocking(app(), "v", "docs/pipe.md")), "io: not a regular file: docs/pipe.md");
  EXPECT_EQ(err(read_file_base64_blocking(app(), "v", "docs/pipe.png")), "io: not a regular file: docs/pipe.png");
  EXPECT_EQ(err(read_doc_attachment_blocking(app(), "v", "docs/pipe.png")), "io: not a regular file: docs/pipe.png");
  // The read without waiting gives no reason; it reports nothing and leaves the error to the
  // blocking read.
  EXPECT_EQ(read_document_nowait(app(), "v", "docs/pipe.md", 1 << 20), std::nullopt);
}

// Reads load at most the configured size of one file; a file one byte over it
// is refused before its bytes are read.
TEST_F(Documents, ReadsStopAtTheSizeLimit) {
  // The limits are shared by the whole process, so the old values are kept and put back at the
  // end.
  const FileLimits saved = file_limits();
  // Two different limits make a mix-up visible: a 49-byte attachment would pass under the document
  // limit of 64.
  set_file_limits({.document_bytes = 64, .attachment_bytes = 48});
  // Each pair sits on the boundary: a file of exactly the limit is read, one more byte is refused.
  write(vault_ / "docs/fits.md", std::string(64, 'a'));
  write(vault_ / "docs/over.md", std::string(65, 'a'));
  write(vault_ / "docs/fits.png", std::string(48, 'p'));
  write(vault_ / "docs/over.png", std::string(49, 'p'));
  EXPECT_EQ(read_document_blocking(app(), "v", "docs/fits.md"), std::string(64, 'a'));
  EXPECT_EQ(read_document_nowait(app(), "v", "docs/fits.md", 1 << 20), std::string(64, 'a'));
  // The limit counts bytes in the file, not in the answer: 48 bytes become 64 base64 characters
  // and still fit.
  EXPECT_TRUE(read_file_base64_blocking(app(), "v", "docs/fits.png"));
  const std::string too_large = "file is too large to read: ";
  EXPECT_EQ(err(read_document_blocking(app(), "v", "docs/over.md")), too_large + "docs/over.md (the limit is 64 bytes)");
  EXPECT_EQ(err(read_doc_source_blocking(app(), "v", "docs/over.md")), too_large + "docs/over.md (the limit is 64 bytes)");
  // The caller allows 1 MiB here, but the configured 64 bytes still apply; the smaller bound wins.
  EXPECT_EQ(read_document_nowait(app(), "v", "docs/over.md", 1 << 20), std::nullopt);
  EXPECT_EQ(err(read_file_base64_blocking(app(), "v", "docs/over.png")), too_large + "docs/over.png (the limit is 48 bytes)");
  EXPECT_EQ(err(read_doc_attachment_blocking(app(), "v", "docs/over.png")),
            too_large + "docs/over.png (the limit is 48 bytes)");
  set_file_limits(saved);
}

// The read without waiting answers only what the blocking read would answer
// as a plain success; everything else is left to the blocking read.
TEST_F(Documents, ReadWithoutWaitingGivesTheTextOrNothing) {
  write(vault_ / "docs/a.md", "# A\r\nline\n");
  write(vault_ / "docs/empty.md", "");
  // 5000 bytes fit the limit of 5000 used once below and exceed the 4096 used elsewhere.
  write(vault_ / "docs/big.md", std::string(5000, 'x'));
  write(vault_ / "docs/bad.md", "\xff\xfe");
  fs::create_directories(vault_ / "docs/folder.md");
  // The linked folder lies inside the vault, so the refusal does not depend on where a link leads.
  fs::create_directories(vault_ / "real");
  write(vault_ / "real/r.md", "r");
  fs::create_symlink(vault_ / "real", vault_ / "docs/link");
  fs::create_symlink(vault_ / "docs/a.md", vault_ / "docs/alias.md");
  fs::create_directories(vaults() / "plain");
  write(vaults() / "plain/p.md", "not a vault");
  ASSERT_EQ(::mkfifo((vault_ / "docs/pipe.md").c_str(), 0600), 0);

  // The line ending comes back as CR LF; the text is not normalised.
  EXPECT_EQ(read_document_nowait(app(), "v", "docs/a.md", 4096), std::optional<std::string>("# A\r\nline\n"));
  // A doubled slash is accepted and reaches the same file.
  EXPECT_EQ(read_document_nowait(app(), "v", "docs//a.md", 4096), std::optional<std::string>("# A\r\nline\n"));
  EXPECT_EQ(read_document_nowait(app(), "v", "docs/empty.md", 4096), std::optional<std::string>(""));
  EXPECT_EQ(read_document_nowait(app(), "v", "docs/big.md", 5000), std::optional<std::string>(std::string(5000, 'x')));
  // A vault whose .git is a link is read by the blocking read alone.
  fs::create_directories(vaults() / "w");
  fs::create_directory_symlink(vault_ / ".git", vaults() / "w/.git");
  write(vaults() / "w/w.md", "w");
  EXPECT_EQ(read_document_nowait(app(), "w", "w.md", 4096), std::nullopt);
  EXPECT_EQ(read_document_blocking(app(), "w", "w.md"), "w");
  struct Case {
    const char* vault;
    const char* doc;
  };
  for (const auto& [vault, doc] : std::vector<Case>{
           {"v", "docs/pipe.md"},      // a FIFO: the blocking read waits for a writer
           {"v", "docs/big.md"},       // larger than the limit below
           {"v", "docs/folder.md"},    // not a file
           {"v", "docs/missing.md"},   // the blocking read names the failure
           {"v", "docs/bad.md"},       // not UTF-8
           {"v", "docs/link/r.md"},    // a linked folder on the way
           {"v", "docs/alias.md"},     // a linked document
           {"v", "docs/a.txt"},        // not Markdown
           {"v", "../v/docs/a.md"},    // not a vault path
           {"plain", "p.md"},          // no .git
           {"ghost", "docs/a.md"},     // no such vault
           {".v", "docs/a.md"},        // not a vault name
       }) {
    // The message names the vault and document because all rows share this one check.
    EXPECT_EQ(read_document_nowait(app(), vault, doc, 4096), std::nullopt) << vault << " " << doc;
    // The blocking read of the same never succeeds either (the FIFO aside,
    // which it would wait on).
    if (std::string_view(doc) != "docs/pipe.md" && std::string_view(doc) != "docs/big.md") {
      EXPECT_FALSE(read_document_blocking(app(), vault, doc)) << vault << " " << doc;
    }
  }
}

// Data that is not in the page cache is not read without waiting.
TEST_F(Documents, ReadWithoutWaitingLeavesUncachedDataToTheBlockingRead) {
  // One MiB spans 256 pages of 4096 bytes.
  const std::string text(1 << 20, 'c');
  write(vault_ / "docs/cold.md", text);
  // This descriptor serves only to empty the cache. The data is synced first because
  // POSIX_FADV_DONTNEED does not drop pages that are still dirty.
  const int fd = ::open((vault_ / "docs/cold.md").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  // Whether the pages really left the cache (a memory file system keeps them).
  void* map = ::mmap(nullptr, text.size(), PROT_READ, MAP_SHARED, fd, 0);
  ASSERT_NE(map, MAP_FAILED);
  // mincore fills one byte per page, so the size is rounded up: (1048576 + 4095) / 4096 is 256.
  // Mapping the file does not load its pages.
  std::vector<unsigned char> resident((text.size() + 4095) / 4096);
  ASSERT_EQ(::mincore(map, text.size(), resident.data()), 0);
  ::munmap(map, text.size());
  ::close(fd);
  // Only the lowest bit of each byte tells whether the page is resident. If every page stayed in
  // memory, there is no uncached data to test with.
  if (std::all_of(resident.begin(), resident.end(), [](unsigned char r) { return (r & 1) != 0; })) {
    GTEST_SKIP() << "this file system keeps the pages in memory";
  }
  // The bound of 2 MiB is twice the file size, so an empty answer cannot come from the size check.
  EXPECT_EQ(read_document_nowait(app(), "v", "docs/cold.md", 2 << 20), std::nullopt);
  // The order matters: this read brings the pages back into the cache, which is why the same call
  // without waiting succeeds next.
  EXPECT_EQ(read_document_blocking(app(), "v", "docs/cold.md"), text);
  EXPECT_EQ(read_document_nowait(app(), "v", "docs/cold.md", 2 << 20), std::optional<std::string>(text));
}

}  // namespace
}  // namespace vexlor::vault
