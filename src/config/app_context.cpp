/*
 * Turns the JSON configuration into one AppContext. build_app_context parses the text, then fills
 * the fields in two ways: at() for required keys, which throws when one is missing, and read() for
 * optional keys, which leaves the default in place. One catch around both turns the JSON
 * exceptions into an error result. deep_link_schemes works afterwards on the facility settings,
 * which are kept as raw JSON.
 */
#include "config/app_context.hpp"

#include <charconv>

namespace vexlor::config {

Result<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  unsigned* parts[] = {&v.major, &v.minor, &v.patch};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    const auto [next, ec] = std::from_chars(p, end, *parts[i]);
    // from_chars accepts no sign or leading space here and reports a number too large for
    // unsigned, so all of these are refused.
    if (ec != std::errc() || next == p) return fail(AppError::other("invalid version: " + std::string(text)));
    p = next;
    if (i < 2) {
      if (p == end || *p != '.') return fail(AppError::other("invalid version: " + std::string(text)));
      ++p;
    }
  }
  // Pre-release and build suffixes are allowed after the three numbers.
  if (p != end && *p != '-' && *p != '+') return fail(AppError::other("invalid version: " + std::string(text)));
  return v;
}

namespace {

// A missing or null key leaves `out` as it was, so the defaults in the structs apply. A value of
// the wrong type throws, so calls belong inside the try of build_app_context.
template <class T>
void read(const Json& obj, const char* key, T& out) {
  if (const auto it = obj.find(key); it != obj.end() && !it->is_null()) out = it->template get<T>();
}

// Chosen over the template above for optional members, so that T is the inner type; a missing key
// leaves the member empty.
template <class T>
void read(const Json& obj, const char* key, std::optional<T>& out) {
  if (const auto it = obj.find(key); it != obj.end() && !it->is_null()) out = it->template get<T>();
}

WindowSettings window_from_json(const Json& w) {
  WindowSettings s;
  read(w, "label", s.label);
  read(w, "url", s.url);
  read(w, "title", s.title);
  read(w, "width", s.width);
  read(w, "height", s.height);
  read(w, "minWidth", s.min_width);
  read(w, "minHeight", s.min_height);
  read(w, "maxWidth", s.max_width);
  read(w, "maxHeight", s.max_height);
  read(w, "maximized", s.maximized);
  read(w, "create", s.create);
  read(w, "center", s.center);
  read(w, "resizable", s.resizable);
  read(w, "decorations", s.decorations);
  read(w, "visible", s.visible);
  read(w, "focus", s.focus);
  read(w, "fullscreen", s.fullscreen);
  read(w, "alwaysOnTop", s.always_on_top);
  read(w, "skipTaskbar", s.skip_taskbar);
  read(w, "dragDropEnabled", s.drag_drop);
  read(w, "zoomHotkeysEnabled", s.zoom_hotkeys);
  read(w, "devtools", s.devtools);
  return s;
}

}  // namespace

Result<AppContext> build_app_context(std::string_view config_json, const AssetTable& assets,
                                     std::optional<Icon> icon) {
  // With exceptions off, bad syntax yields a discarded value, which is tested before any key is
  // read.
  const Json doc = Json::parse(config_json, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return fail(AppError::other("the configuration is not a JSON object"));
  try {
    AppContext ctx;
    AppConfig& c = ctx.config;
    c.product_name = doc.at("productName").get<std::string>();
    c.version = doc.at("version").get<std::string>();
    c.identifier = doc.at("identifier").get<std::string>();
    for (const auto& w : doc.at("app").at("windows")) c.windows.push_back(window_from_json(w));
    const Json& build = doc.at("build");
    read(build, "devUrl", c.dev_url);
    read(build, "frontendDist", c.frontend_dist);
    if (const auto it = doc.find("bundle"); it != doc.end()) read(*it, "icon", c.bundle_icons);
    if (const auto it = doc.find("plugins"); it != doc.end()) c.plugins = *it;

    const Json& pkg = doc.at("package");
    ctx.package.name = c.product_name;
    auto version = parse_semver(c.version);
    if (!version) return fail(version.error());
    ctx.package.version = *version;
    read(pkg, "authors", ctx.package.authors);
    read(pkg, "description", ctx.package.description);
    read(pkg, "name", ctx.package.package_name);

    ctx.default_window_icon = icon;
    // Only the address is kept, so the table must outlive the context; the icon's pixels are
    // likewise a span and are not copied.
    ctx.assets = &assets;
    return ctx;
  } catch (const Json::exception& e) {
    return fail(AppError::other(std::string("invalid configuration: ") + e.what()));
  }
}

Result<AppContext> build_app_context(const AssetTable& assets) {
  return build_app_context(app_config_json(), assets, default_window_icon());
}

std::vector<std::string> deep_link_schemes(const AppConfig& config) {
  std::vector<std::string> schemes;
  const auto it = config.plugins.find("deep-link");
  if (it == config.plugins.end()) return schemes;
  // value() returns a temporary, which this reference keeps alive. It throws when the settings are
  // not an object, and nothing here catches that.
  const Json& desktop = it->value("desktop", Json::object());
  for (const auto& s : desktop.value("schemes", Json::array())) {
    if (s.is_string()) schemes.push_back(s.get<std::string>());
  }
  return schemes;
}

}  // namespace vexlor::config
