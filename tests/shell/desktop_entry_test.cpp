/*
 * Tests the text of the desktop entry that registers the program for a link scheme, its writing to
 * disk, and the picking of such links from command-line arguments. With no schemes given, the
 * entry has neither a MIME type nor a link argument.
 */
#include "shell/desktop_entry.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

using namespace vexlor::shell;

TEST(DesktopEntry, HandlesTheSchemeWithTheLinkAsArgument) {
  const DesktopEntry e{"com.vexlor.desktop", "Vexlor", "/opt/My Apps/vexlor \"100%\""};
  const auto text = desktop_entry_text(e, {"vexlor"});
  EXPECT_NE(text.find("MimeType=x-scheme-handler/vexlor;\n"), std::string::npos);
  // Two escapes add up: a quote inside a quoted argument gets a backslash, and the file format
  // doubles that backslash. A percent sign is doubled because a single one starts a field code
  // such as %u.
  EXPECT_NE(text.find("Exec=\"/opt/My Apps/vexlor \\\\\"100%%\\\\\"\" %u\n"), std::string::npos) << text;
  const auto login = desktop_entry_text(e, {});
  EXPECT_EQ(login.find("MimeType"), std::string::npos);
  EXPECT_EQ(login.find("%u"), std::string::npos);
}

TEST(DesktopEntry, WrittenOnlyWhenChanged) {
  vexlor::testing::TempDir dir;
  const DesktopEntry e{"com.vexlor.desktop", "Vexlor", "/usr/bin/vexlor"};
  // True means the file was written; false means it already held the same text.
  EXPECT_EQ(write_desktop_entry(dir.path(), e, {"vexlor"}), true);
  EXPECT_EQ(write_desktop_entry(dir.path(), e, {"vexlor"}), false);
  EXPECT_EQ(vexlor::testing::read_file(dir.path() / "com.vexlor.desktop.desktop"), desktop_entry_text(e, {"vexlor"}));
}

TEST(DesktopEntry, PicksLinksOfTheSchemes) {
  EXPECT_EQ(scheme_links({"/usr/bin/x", "vexlor://auth/callback?code=1", "vexlorx://no", "https://a",
                          "vexlor:messages/abc"},
                         {"vexlor"}),
            (std::vector<std::string>{"vexlor://auth/callback?code=1", "vexlor:messages/abc"}));
}
