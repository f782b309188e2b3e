// Baseline of the start-up benchmark: a bare WebKitGTK window of the same size
// loading a page from a file, reporting its first paint the way the app does.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

// The finish call hands over ownership of the value or the error, so whichever is set is released
// here. The line printed is the marker that desktop.cpp searches for, so the two texts must change
// together.
void on_painted(GObject* source, GAsyncResult* res, gpointer) {
  GError* error = nullptr;
  JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &error);
  if (v != nullptr) g_object_unref(v);
  if (error != nullptr) g_error_free(error);
  std::fprintf(stderr, "vexlor: first paint\n");
  std::fflush(stderr);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  // The signal fires several times during a load; the flag lets only the first finish be reported.
  static bool done = false;
  if (event != WEBKIT_LOAD_FINISHED || done) return;
  done = true;
  // A frame callback runs before its frame is painted. Only the second, nested one shows that a
  // frame has gone by since the load finished.
  webkit_web_view_call_async_javascript_function(
      view, "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return 1;", -1, nullptr,
      nullptr, nullptr, nullptr, on_painted, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <file-url>\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  GtkWidget* view = webkit_web_view_new();
  // Connected before the load begins, so no load event is missed.
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_main();
  return 0;
}
