#pragma once
// The compiled-in record of everything fixed about the application: identity,
// the configured window, build, bundle and facility settings, the default
// window icon and the embedded front end. Generated from config/app.json at
// build time, built once at start-up, read-only afterwards.

#include "config/assets.hpp"
#include "core/app_error.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vexlor::config {

using Json = nlohmann::ordered_json;

struct WindowSettings {
  std::string label = "main";
  std::string url = "index.html";  // page of the embedded assets (with an optional fragment)
  std::string title;
  int width = 800;
  int height = 600;
  std::optional<int> min_width;
  std::optional<int> min_height;
  std::optional<int> max_width;
  std::optional<int> max_height;
  bool maximized = false;
  bool create = true;
  bool center = false;
  bool resizable = true;
  bool decorations = true;
  bool visible = true;
  bool focus = true;
  bool fullscreen = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool drag_drop = true;
  bool zoom_hotkeys = false;
  bool devtools = false;
};

struct SemVer {
  unsigned major = 0, minor = 0, patch = 0;
  friend bool operator==(const SemVer&, const SemVer&) = default;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowSettings> windows;
  std::optional<std::string> dev_url;  // development builds only
  std::string frontend_dist;
  std::vector<std::string> bundle_icons;
  Json plugins = Json::object();  // facility name -> its settings
};

struct PackageIdentity {
  std::string name;
  SemVer version;
  std::vector<std::string> authors;
  std::string description;
  std::string package_name;
};

struct Icon {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> rgba;
};

struct AppContext {
  AppConfig config;
  PackageIdentity package;
  std::optional<Icon> default_window_icon;
  const AssetTable* assets = nullptr;
};

// The configuration document generated at build time.
std::string_view app_config_json();
// The compiled-in 32 x 32 RGBA window icon.
Icon default_window_icon();

Result<SemVer> parse_semver(std::string_view text);

// Builds the record from the compiled-in values and takes the asset table in.
Result<AppContext> build_app_context(const AssetTable& assets);
// The same from any configuration document (for tests).
Result<AppContext> build_app_context(std::string_view config_json, const AssetTable& assets,
                                     std::optional<Icon> icon);

// The URL schemes the deep-link facility registers ("vexlor").
std::vector<std::string> deep_link_schemes(const AppConfig& config);

}  // namespace vexlor::config
