/*
 * Runs the app's windows, tray icon and desktop notifications on GTK and WebKitGTK, and turns
 * toolkit signals into calls on the attached host. make_backend initializes GTK and builds the
 * backend; attach must come before run, because the loop's first callbacks already use the host.
 * create_window pairs a GTK window with one web view, whose app pages come through the custom
 * scheme handler and whose messages reach the host through on_message. Batches travel back by
 * async JavaScript calls. The views_ map owns one entry per open window, and signal handlers hold
 * that entry's raw address, so its lifetime governs most of the code.
 */
#include "shell/gtk/backend.hpp"

#include "core/app_paths.hpp"
#include "shell/app.hpp"
#include "shell/bridge.hpp"
#include "shell/permissions.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <libnotify/notify.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstring>
#include <iostream>
#include <map>

namespace vexlor::shell::gtk {

namespace {

class GtkBackend;

// A string variant over `text`'s own bytes (UTF-8 without NUL, as the bridge
// makes them), which it keeps alive: no copy of a long reply.
GVariant* string_variant(std::string text) {
  // The string moves to the heap so that its bytes stay in place while the GBytes, and with it the
  // variant, refers to them. The free function deletes it when the last reference goes.
  auto* owned = new std::string(std::move(text));
  // A serialized string variant includes its closing NUL, hence size + 1: "abc" gives 4 bytes and
  // an empty text gives 1.
  GBytes* bytes = g_bytes_new_with_free_func(owned->c_str(), owned->size() + 1,
                                             [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
  // TRUE makes GLib accept the bytes as a well-formed string without checking them, so the caller
  // answers for their form. The result is a floating reference, which g_variant_dict_insert_value
  // takes over.
  GVariant* v = g_variant_new_from_bytes(G_VARIANT_TYPE_STRING, bytes, TRUE);
  g_bytes_unref(bytes);
  return v;
}

// State of one open window, passed as user data to its signal handlers. It is held through a
// unique_ptr so that its address stays the same when the pointer moves into the map.
struct ViewEntry {
  GtkBackend* backend = nullptr;
  std::string label;
  WebViewId id = 0;
  // Not owned through a reference: GTK destroys the window, and the view inside it goes along.
  // run() sets this to null after destroying the window.
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  // The origin given at creation; navigation and permission decisions compare against it.
  std::string origin;
};

// Host calls made from signals may re-enter this class, for example to destroy a window, so
// handlers avoid touching their entry once such a call has returned.
class GtkBackend final : public Backend {
 public:
  explicit GtkBackend(const Options& options) : options_(options) {}
  ~GtkBackend() override {
    for (auto& [id, entry] : views_) {
      if (entry->window != nullptr) {
        // Without this, gtk_widget_destroy would call on_destroy, which erases from views_ while
        // this loop is iterating over it. After a normal run() the map is already empty and the
        // loop does nothing.
        g_signal_handlers_disconnect_by_data(entry->window, entry.get());
        gtk_widget_destroy(entry->window);
      }
    }
    views_.clear();
    if (indicator_ != nullptr) g_object_unref(indicator_);
    if (context_ != nullptr) g_object_unref(context_);
    if (loop_ != nullptr) g_main_loop_unref(loop_);
  }

  void attach(BackendHost& host) override { host_ = &host; }

  int run() override {
    loop_ = g_main_loop_new(nullptr, FALSE);
    // GLib dispatches these callbacks from the main loop, not from within the signal handler
    // itself, so on_terminate may use ordinary code that would be forbidden there.
    g_unix_signal_add(SIGTERM, on_signal, this);
    g_unix_signal_add(SIGINT, on_signal, this);
    // Queued before the loop starts, so on_ready is called with the loop already running and a
    // quit() from inside it takes effect.
    g_idle_add_full(G_PRIORITY_HIGH, on_ready_idle, this, nullptr);
    g_main_loop_run(loop_);
    // The loop is over: let the windows and their web processes go.
    quitting_ = true;
    // Handlers on the window are disconnected first, so on_destroy can't alter the map during the
    // loop. The entries stay alive until clear(), because signals of the views still point to them
    // while the widgets are being torn down.
    for (auto& [id, entry] : views_) {
      if (entry->window != nullptr) {
        g_signal_handlers_disconnect_by_data(entry->window, entry.get());
        gtk_widget_destroy(entry->window);
        entry->window = nullptr;
      }
    }
    views_.clear();
    return exit_code_;
  }

  void quit(int code) override {
    exit_code_ = code;
    // Set here and not only after the loop, so that windows closing between this call and the
    // loop's end no longer report focus or destruction to the host.
    quitting_ = true;
    if (loop_ != nullptr) g_main_loop_quit(loop_);
  }

  void post(std::move_only_function<void()> fn) override {
    // A C callback takes a single pointer and the function can't be copied, so it is boxed on the
    // heap. The destroy callback deletes the box after the call.
    auto* boxed = new std::move_only_function<void()>(std::move(fn));
    // On the thread that already owns the default main context, GLib calls the function at once,
    // before post returns; from another thread it is queued for the loop. Callers must therefore
    // not count on it running later.
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::move_only_function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::move_only_function<void()>*>(data); });
  }

  Result<WebViewId> create_window(const config::WindowSettings& s, const WebViewPage& page,
                                  const std::optional<config::Icon>& icon) override;

  bool has_window(const std::string& label) const override { return find(label) != nullptr; }

  Status show_window(const std::string& label) override {
    auto* e = find(label);
    if (e == nullptr) return fail(AppError::other("window not found: " + label));
    gtk_widget_show(e->window);
    return ok();
  }
  Status hide_window(const std::string& label) override {
    auto* e = find(label);
    if (e == nullptr) return fail(AppError::other("window not found: " + label));
    // A hidden window keeps its entry, so its label stays taken and its page still receives
    // batches.
    gtk_widget_hide(e->window);
    return ok();
  }
  Status unminimize_window(const std::string& label) override {
    auto* e = find(label);
    if (e == nullptr) return fail(AppError::other("window not found: " + label));
    gtk_window_deiconify(GTK_WINDOW(e->window));
    return ok();
  }
  Status focus_window(const std::string& label) override {
    auto* e = find(label);
    if (e == nullptr) return fail(AppError::other("window not found: " + label));
    // Presenting raises the window; the focus grab then puts the keyboard into the page rather
    // than leaving it on the window.
    gtk_window_present(GTK_WINDOW(e->window));
    gtk_widget_grab_focus(GTK_WIDGET(e->view));
    return ok();
  }

  Status destroy_window(const std::string& label) override {
    auto* e = find(label);
    if (e == nullptr) return fail(AppError::other("window not found: " + label));
    // The signal runs before this call returns, so `e` is dangling afterwards and must not be
    // read.
    gtk_widget_destroy(e->window);  // "destroy" reports it and frees the entry
    return ok();
  }
  Result<bool> is_focused(const std::string& label) const override {
    auto* e = find(label);
    if (e == nullptr) return fail(AppError::other("window not found: " + label));
    return gtk_window_is_active(GTK_WINDOW(e->window)) != FALSE;
  }
  std::vector<std::string> window_labels() const override {
    std::vector<std::string> labels;
    for (const auto& [id, e] : views_) labels.push_back(e->label);  // ids grow with creation
    return labels;
  }

  void deliver(WebViewId id, std::string batch) override { deliver_with_texts(id, std::move(batch), {}); }

  [[nodiscard]] bool takes_text_arguments() const override { return true; }

  // Calls the bridge with the batch as `b` and the texts as `t0`, `t1`, …:
  // `__receive(b, [t0, t1, …])`. The script names arguments only; every value
  // is an argument, handed over without a copy.
  void deliver_with_texts(WebViewId id, std::string batch, std::vector<std::string> texts) override {
    const auto it = views_.find(id);
    // A batch for a window that has closed in the meantime is dropped silently; the caller gets no
    // sign of it.
    if (it == views_.end() || it->second->view == nullptr) return;
    GVariantDict dict;
    g_variant_dict_init(&dict, nullptr);
    g_variant_dict_insert_value(&dict, "b", string_variant(std::move(batch)));
    // For two texts the finished script is `window.__VEXLOR__.__receive(b, [t0,t1]);`, with t0 and
    // t1 as keys in the dictionary. With no texts, as from deliver(), the list is `[]`.
    std::string body = "window.__VEXLOR__.__receive(b, [";
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const std::string name = "t" + std::to_string(i);
      g_variant_dict_insert_value(&dict, name.c_str(), string_variant(std::move(texts[i])));
      body += (i == 0 ? "" : ",") + name;
    }
    body += "]);";
    // The null world name selects the page's own script world, where the script looks up
    // `window.__VEXLOR__`. No callback is given, so an exception thrown by the script goes
    // unnoticed here.
    webkit_web_view_call_async_javascript_function(it->second->view, body.c_str(), -1, g_variant_dict_end(&dict),
                                                   nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  // Calls `body` in the page of `id` with `text` as the argument `name`.
  bool call_with_text(WebViewId id, const char* body, const char* name, std::string text) {
    const auto it = views_.find(id);
    if (it == views_.end() || it->second->view == nullptr) return false;
    GVariantDict dict;
    g_variant_dict_init(&dict, nullptr);
    g_variant_dict_insert_value(&dict, name, string_variant(std::move(text)));
    webkit_web_view_call_async_javascript_function(it->second->view, body, -1, g_variant_dict_end(&dict), nullptr,
                                                   nullptr, nullptr, nullptr, nullptr);
    return true;
  }

  Status create_tray(const TraySettings& tray_settings) override;
  // There is at most one tray icon, so an id matches only if it is the one given to the latest
  // successful create_tray.
  bool has_tray(std::string_view id) const override { return indicator_ != nullptr && tray_id_ == id; }
  Status set_tray_menu(std::string_view id, const Menu& menu) override {
    if (!has_tray(id)) return fail(AppError::other("tray icon not found: " + std::string(id)));
    GtkWidget* gmenu = build_menu(menu);
    app_indicator_set_menu(indicator_, GTK_MENU(gmenu));
    return ok();
  }

  Status init_notifications(std::string_view app_name, std::string_view origin) override {
    // libnotify is initialized once per process, so a repeated call skips that step and goes on to
    // the permissions.
    if (!notify_is_initted() && !notify_init(std::string(app_name).c_str())) {
      return fail(AppError::other("desktop notifications are not available"));
    }
    // The app's own pages may use the web view's notifications without asking.
    WebKitSecurityOrigin* ours = webkit_security_origin_new_for_uri((std::string(origin) + "/").c_str());
    GList* allowed = g_list_append(nullptr, ours);
    webkit_web_context_initialize_notification_permissions(web_context(), allowed, nullptr);
    g_list_free(allowed);
    webkit_security_origin_unref(ours);
    // Set last, so it stays false when libnotify could not start. on_permission_request passes it
    // to decide_permission.
    notifications_ = true;
    return ok();
  }

  Status notify(const std::string& title, const std::string& body) override {
    NotifyNotification* n = notify_notification_new(title.c_str(), body.c_str(), nullptr);
    GError* error = nullptr;
    const bool shown = notify_notification_show(n, &error) != FALSE;
    g_object_unref(n);
    if (shown) return ok();
    // The message is copied out before g_error_free releases it.
    std::string text = error != nullptr ? error->message : "unknown error";
    if (error != nullptr) g_error_free(error);
    return fail(AppError::other("failed to show the notification: " + text));
  }

 private:
  // Linear search by label, which create_window keeps unique among open windows. The pointer is
  // borrowed and valid only until that window is destroyed.
  ViewEntry* find(const std::string& label) const {
    for (const auto& [id, e] : views_) {
      if (e->label == label) return e.get();
    }
    return nullptr;
  }

  WebKitWebContext* web_context();
  GtkWidget* build_menu(const Menu& menu);

  static gboolean on_signal(gpointer self) {
    static_cast<GtkBackend*>(self)->host_->on_terminate();
    // Keeps the source installed, so a second SIGTERM or SIGINT is reported as well.
    return G_SOURCE_CONTINUE;
  }
  static gboolean on_ready_idle(gpointer self) {
    static_cast<GtkBackend*>(self)->host_->on_ready();
    return G_SOURCE_REMOVE;
  }
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data);
  static void on_destroy(GtkWidget*, gpointer data);
  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data);
  static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data);
  static void on_active_changed(GObject* window, GParamSpec*, gpointer data);

  Options options_;
  BackendHost* host_ = nullptr;
  GMainLoop* loop_ = nullptr;
  int exit_code_ = 0;
  bool quitting_ = false;
  bool painted_ = false;
  bool notifications_ = false;
  WebKitWebContext* context_ = nullptr;
  std::map<WebViewId, std::unique_ptr<ViewEntry>> views_;
  // Counts up and never goes back when a window closes, so a late delivery can't reach a newer
  // window under an old id. 0 remains the value of an entry without an id.
  WebViewId next_id_ = 1;
  AppIndicator* indicator_ = nullptr;
  std::string tray_id_;
};

WebKitWebContext* GtkBackend::web_context() {
  // Made on first use and then shared by every view, so they have the same website data and scheme
  // handler. Either create_window or init_notifications may be the first to need it.
  if (context_ != nullptr) return context_;
  // Website data (localStorage, IndexedDB, caches) lives under the
  // application-data folder so it survives restarts.
  const auto base = app_data_dir() / "webview";
  const std::string data = (base / "data").string();
  const std::string cache = (base / "cache").string();
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  const std::string scheme(kAppScheme);
  // Registered as secure so that WebKit treats app pages as a secure context, which web features
  // such as microphone capture require. The line after it lets the scheme take part in CORS
  // requests.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  // The handler gets `this` as its data, so the backend must outlive the requests made through
  // this context.
  webkit_web_context_register_uri_scheme(context_, scheme.c_str(), on_scheme_request, this, nullptr);
  return context_;
}

void GtkBackend::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* backend = static_cast<GtkBackend*>(self);
  // The host may answer after this handler has returned, so the request needs its own reference.
  // Both branches of the callback release it, which means the host must call back exactly once.
  g_object_ref(request);
  backend->host_->on_asset_request(
      webkit_uri_scheme_request_get_path(request), [request](std::optional<AssetResponse> asset) {
        if (!asset) {
          GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
          webkit_uri_scheme_request_finish_error(request, error);
          g_error_free(error);
          g_object_unref(request);
          return;
        }
        // Only the bytes are moved out; content_type is still intact when it is read further down.
        // Unlike in string_variant, the length has no closing NUL, since this is the exact
        // response body.
        auto* owned = new std::string(std::move(asset->bytes));
        GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                                   [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
        const auto size = static_cast<gint64>(g_bytes_get_size(bytes));
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        // Each object holds its own reference to the one before it: stream to bytes, response to
        // stream, request to response. The local references can go as soon as each is handed on.
        g_bytes_unref(bytes);
        WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
        g_object_unref(stream);
        webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
        webkit_uri_scheme_response_set_status(response, 200, nullptr);
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_object_unref(request);
      });
}

Result<WebViewId> GtkBackend::create_window(const config::WindowSettings& s, const WebViewPage& page,
                                            const std::optional<config::Icon>& icon) {
  // Labels are the key for most window calls, so a duplicate is refused before anything is
  // created.
  if (find(s.label) != nullptr) return fail(AppError::other("a window labelled " + s.label + " already exists"));
  auto entry = std::make_unique<ViewEntry>();
  entry->backend = this;
  entry->label = s.label;
  entry->id = next_id_++;
  entry->origin = page.origin;

  // One content manager per web view: a message tells its window by it.
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  const std::string world(kBridgeWorld);
  // The page's script runs in the page's own world, the relay in a separate one. Both start before
  // the document's own scripts and in the top frame only, so embedded frames get neither.
  webkit_user_content_manager_add_script(
      ucm, webkit_user_script_new(page.main_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(
      ucm, webkit_user_script_new_for_world(page.relay_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world.c_str(), nullptr,
                                            nullptr));
  const std::string handler(kMessageHandler);
  // Registered in the relay's world only, so scripts in the page's world can't see the handler and
  // have to go through the relay.
  webkit_user_content_manager_register_script_message_handler_in_world(ucm, handler.c_str(), world.c_str());
  g_signal_connect(ucm, ("script-message-received::" + handler).c_str(), G_CALLBACK(on_message), entry.get());

  // The context and the content manager can be set only at construction, hence g_object_new with
  // both properties. The view takes its own reference to the manager, so the local one is dropped
  // next.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context(),
                                            "user-content-manager", ucm, nullptr));
  g_object_unref(ucm);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, s.devtools);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Meeting notes record the microphone; who may use it is decided in
  // on_permission_request.
  webkit_settings_set_enable_media_stream(settings, TRUE);
  if (options_.mock_capture_devices) webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), entry.get());
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), entry.get());
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), entry.get());

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), s.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), s.width, s.height);
  if (s.min_width || s.min_height || s.max_width || s.max_height) {
    GdkGeometry geometry{};
    int hints = 0;
    // Limits that are left out get neutral values. With only min_width = 400, min_height becomes 0
    // and only the minimum hint is set; with only max_width = 800, max_height becomes G_MAXINT, so
    // height stays unlimited.
    if (s.min_width || s.min_height) {
      geometry.min_width = s.min_width.value_or(0);
      geometry.min_height = s.min_height.value_or(0);
      hints |= GDK_HINT_MIN_SIZE;
    }
    if (s.max_width || s.max_height) {
      geometry.max_width = s.max_width.value_or(G_MAXINT);
      geometry.max_height = s.max_height.value_or(G_MAXINT);
      hints |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, static_cast<GdkWindowHints>(hints));
  }
  gtk_window_set_resizable(GTK_WINDOW(window), s.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window), s.decorations);
  gtk_window_set_keep_above(GTK_WINDOW(window), s.always_on_top);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), s.skip_taskbar);
  gtk_window_set_wmclass(GTK_WINDOW(window), "vexlor", "Vexlor");
  if (s.center) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  // Requires exactly four bytes per pixel: 32 x 32 needs 4096 bytes, in rows of 128. A buffer of
  // another size is skipped and the window gets no icon of its own. The casts make the product
  // size_t, so it can't overflow int.
  if (icon && icon->rgba.size() == static_cast<std::size_t>(icon->width) * static_cast<std::size_t>(icon->height) * 4) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon->rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon->width,
                                                 icon->height, icon->width * 4, nullptr, nullptr);
    gtk_window_set_icon(GTK_WINDOW(window), pixbuf);
    g_object_unref(pixbuf);
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  if (s.maximized) gtk_window_maximize(GTK_WINDOW(window));
  if (s.fullscreen) gtk_window_fullscreen(GTK_WINDOW(window));
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), entry.get());
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), entry.get());
  g_signal_connect(window, "notify::is-active", G_CALLBACK(on_active_changed), entry.get());
  // Filled in before the window is shown and the page loaded, since handlers can fire from then on
  // and on_message reads the view.
  entry->window = window;
  entry->view = view;
  gtk_widget_show(GTK_WIDGET(view));
  if (s.visible) gtk_widget_show(window);
  webkit_web_view_load_uri(view, page.url.c_str());
  const WebViewId id = entry->id;
  // From here on find() and the deliver calls know the window. Moving the unique_ptr leaves the
  // entry at the address the signals were given.
  views_.emplace(id, std::move(entry));
  return id;
}

gboolean GtkBackend::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* e = static_cast<ViewEntry*>(data);
  // GTK reads FALSE as "go on and destroy", which leads to on_destroy, and TRUE as "handled",
  // which keeps the window open. The host's yes therefore becomes FALSE.
  return e->backend->host_->on_close_requested(e->label) ? FALSE : TRUE;
}

void GtkBackend::on_destroy(GtkWidget*, gpointer data) {
  auto* e = static_cast<ViewEntry*>(data);
  GtkBackend* backend = e->backend;
  // Label and id are copied because the erase below frees the entry they live in. The host is told
  // after the erase, so has_window(label) is already false and it may reuse the label at once.
  const std::string label = e->label;
  const WebViewId id = e->id;
  backend->views_.erase(id);  // frees `e`
  if (!backend->quitting_) backend->host_->on_window_destroyed(label, id);
}

void GtkBackend::on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* e = static_cast<ViewEntry*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // Messages of other types are ignored, not converted to text.
  if (!jsc_value_is_string(value)) return;
  // The text is a new allocation that must be freed, whereas `value` belongs to `result` and must
  // not be released here.
  char* text = jsc_value_to_string(value);
  // This is the address of the view's top page, null when it has none, and the host then gets an
  // empty string.
  const char* uri = webkit_web_view_get_uri(e->view);
  e->backend->host_->on_page_message(e->id, uri != nullptr ? uri : "", text);
  g_free(text);
}

gboolean GtkBackend::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer data) {
  // Response decisions return FALSE, which leaves them to WebKit's default handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* e = static_cast<ViewEntry*>(data);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const bool ours = is_app_page(uri, e->origin);
  // Applies to navigation within the view only. A request for a new window is refused even for the
  // app's own pages, and in that case without passing the link on.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (ours || uri.starts_with("about:") || uri.starts_with("data:") || uri.starts_with("blob:"))) {
    return FALSE;
  }
  // Everything else leaves the app: refused here, and a clicked web, mail or
  // telephone link goes to the system's default application.
  if (!ours && webkit_navigation_action_is_user_gesture(action)) e->backend->host_->on_external_link(uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean GtkBackend::on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
  auto* e = static_cast<ViewEntry*>(data);
  // Request types not recognized below keep `other`, so they too go through decide_permission.
  PermissionKind kind = PermissionKind::other;
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
    kind = PermissionKind::notifications;
  } else if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    kind = capture_kind(webkit_user_media_permission_is_for_audio_device(media) != FALSE,
                        webkit_user_media_permission_is_for_video_device(media) != FALSE,
                        webkit_user_media_permission_is_for_display_device(media) != FALSE);
  }
  // The page asking is the view's top page: frames of other origins get no
  // capture unless the page delegates it to them, which ours never do.
  const char* uri = webkit_web_view_get_uri(view);
  if (decide_permission(kind, uri != nullptr ? uri : "", e->origin, e->backend->notifications_, e->label) ==
      PermissionAnswer::allow) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  // TRUE marks the request as answered, so WebKit's default handler does not run after it.
  return TRUE;
}

void GtkBackend::on_active_changed(GObject* window, GParamSpec*, gpointer data) {
  auto* e = static_cast<ViewEntry*>(data);
  if (e->backend->quitting_) return;
  e->backend->host_->on_focus_changed(e->label, gtk_window_is_active(GTK_WINDOW(window)) != FALSE);
}

void GtkBackend::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* e = static_cast<ViewEntry*>(data);
  GtkBackend* backend = e->backend;
  // painted_ belongs to the backend, not the entry, so the report comes once per process run, for
  // whichever window finishes loading first. It is set before the script starts, so a second load
  // can't start another.
  if (event != WEBKIT_LOAD_FINISHED || !backend->options_.report_first_paint || backend->painted_) return;
  backend->painted_ = true;
  // The inner frame callback runs one frame after the outer one, by which time the first frame has
  // been through rendering. A single callback would fire before that frame is painted.
  webkit_web_view_call_async_javascript_function(
      view, "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return 1;", -1, nullptr,
      nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer) {
        GError* error = nullptr;
        // The result and error are fetched only to be released; the line below is printed even if
        // the script failed, for example because the page went away.
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &error);
        if (v != nullptr) g_object_unref(v);
        if (error != nullptr) g_error_free(error);
        std::cerr << "vexlor: first paint" << std::endl;
      },
      nullptr);
}

GtkWidget* GtkBackend::build_menu(const Menu& menu) {
  GtkWidget* gmenu = gtk_menu_new();
  for (const auto& item : menu) {
    GtkWidget* w = nullptr;
    if (item.separator) {
      w = gtk_separator_menu_item_new();
    } else {
      w = gtk_menu_item_new_with_label(item.text.c_str());
      // The item owns a copy of the id, freed along with it, so the click handler doesn't depend
      // on the `menu` argument, which may be gone by then.
      g_object_set_data_full(G_OBJECT(w), "vexlor-id", g_strdup(item.id.c_str()), g_free);
      g_signal_connect(w, "activate", G_CALLBACK(+[](GtkMenuItem* mi, gpointer self) {
                         const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(mi), "vexlor-id"));
                         static_cast<GtkBackend*>(self)->host_->on_menu_event(id != nullptr ? id : "");
                       }),
                       this);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(gmenu), w);
  }
  // New menu items start hidden; without this the tray would show an empty menu.
  gtk_widget_show_all(gmenu);
  return gmenu;
}

Status GtkBackend::create_tray(const TraySettings& tray_settings) {
  std::string icon_dir;
  std::string icon_name = "vexlor-tray";
  if (tray_settings.icon && !tray_settings.icon->rgba.empty()) {
    // AppIndicator takes icons by name from a folder: write ours there.
    const auto dir = app_data_dir() / "tray";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // The pixbuf borrows the icon's pixels without copying them, which is enough here as it is
    // written out and released inside this block.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(tray_settings.icon->rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                 tray_settings.icon->width, tray_settings.icon->height, tray_settings.icon->width * 4, nullptr,
                                                 nullptr);
    GError* error = nullptr;
    // icon_dir is set only when both the folder and the PNG succeeded. Otherwise it stays empty
    // and the indicator is created without an icon name, so a disk error does not stop the tray
    // from being made.
    if (!ec && gdk_pixbuf_save(pixbuf, (dir / (icon_name + ".png")).c_str(), "png", &error, nullptr)) {
      icon_dir = dir.string();
    }
    if (error != nullptr) g_error_free(error);
    g_object_unref(pixbuf);
  }
  const std::string indicator_id = "vexlor-" + tray_settings.id;
  AppIndicator* indicator =
      icon_dir.empty()
          ? app_indicator_new(indicator_id.c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS)
          : app_indicator_new_with_path(indicator_id.c_str(), icon_name.c_str(),
                                        APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_dir.c_str());
  if (indicator == nullptr) return fail(AppError::other("failed to create the tray icon"));
  app_indicator_set_title(indicator, tray_settings.tooltip.c_str());
  app_indicator_set_menu(indicator, GTK_MENU(build_menu(tray_settings.menu)));
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  // The old indicator is released only once the new one exists, so a failed creation leaves the
  // previous tray and its id in place.
  if (indicator_ != nullptr) g_object_unref(indicator_);
  indicator_ = indicator;
  tray_id_ = tray_settings.id;
  return ok();
}

}  // namespace

Result<std::shared_ptr<Backend>> make_backend(const Options& options) {
  // GTK has to be initialized before any widget is made. Unlike gtk_init, this variant returns
  // FALSE without a display instead of ending the process, so the caller gets an error.
  if (!gtk_init_check(nullptr, nullptr)) return fail(AppError::other("cannot open the display"));
  return std::shared_ptr<Backend>(new GtkBackend(options));
}

bool call_page_function(Backend& backend, WebViewId view, const char* function_body, std::string text) {
  auto* gtk = dynamic_cast<GtkBackend*>(&backend);
  // The script body must read the text as `s`. A backend of another type gives false, as does a
  // view that no longer exists.
  return gtk != nullptr && gtk->call_with_text(view, function_body, "s", std::move(text));
}

}  // namespace vexlor::shell::gtk
