#pragma once
// The GTK 3 + WebKitGTK backend: one GtkWindow with one WebKitWebView per
// window, pages of the app's origin served from the embedded assets through a
// custom secure scheme, website data kept under the application-data folder,
// the tray through AppIndicator.

#include "shell/backend.hpp"

#include <memory>

namespace vexlor::shell::gtk {

struct Options {
  // Writes "vexlor: first paint" on standard error once the first page has
  // painted (used by the start-up benchmark of the test build).
  bool report_first_paint = false;
};

// Initialises GTK; nothing when no display can be opened.
Result<std::shared_ptr<Backend>> make_backend(const Options& options);

}  // namespace vexlor::shell::gtk
