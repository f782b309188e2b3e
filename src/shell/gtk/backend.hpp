#pragma once
// The GTK 3 + WebKitGTK backend: one GtkWindow with one WebKitWebView per
// window, pages of the app's origin served from the embedded assets through a
// custom secure scheme, website data kept under the application-data folder,
// the tray through AppIndicator.

#include "shell/backend.hpp"

#include <memory>
#include <string>

namespace vexlor::shell::gtk {

struct Options {
  // Writes "vexlor: first paint" on standard error once the first page has
  // painted (used by the start-up benchmark of the test build).
  bool report_first_paint = false;
  // Generated test microphones and cameras in place of the real ones (set
  // from the test-only VEXLOR_TEST_MOCK_CAPTURE switch).
  bool mock_capture_devices = false;
};

// Initialises GTK; nothing when no display can be opened.
Result<std::shared_ptr<Backend>> make_backend(const Options& options);

// Calls `function_body` in the page of `view` with `text` (UTF-8 without NUL)
// as its argument `s`, in one script call and outside the command bridge: the
// floor the shell's benchmark measures command replies against. Main thread
// only; false when `backend` is not this backend or the view is gone.
bool call_page_function(Backend& backend, WebViewId view, const char* function_body, std::string text);

}  // namespace vexlor::shell::gtk
