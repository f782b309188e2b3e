/*
 * Checks the application record built from the embedded configuration: identity, main window,
 * plugin settings, icon and assets. It also checks that release builds carry no development
 * address and that malformed documents and versions are refused with a failed result.
 */
#include "config/app_context.hpp"

#include <gtest/gtest.h>

using namespace vexlor::config;

TEST(AppContext, IdentityWindowAndFacilities) {
  const AssetTable assets;
  const auto ctx = build_app_context(assets);
  // The rest of the test dereferences ctx, so a failed build must stop here and show its error.
  ASSERT_TRUE(ctx) << ctx.error().display();
  const AppConfig& c = ctx->config;
  EXPECT_EQ(c.product_name, "Vexlor");
  EXPECT_EQ(c.version, "0.7.1");
  EXPECT_EQ(c.identifier, "com.vexlor.desktop");
  // The package version is the parsed form of the text "0.7.1" checked above, so both change
  // together at a release.
  EXPECT_EQ(ctx->package.version, (SemVer{0, 7, 1}));
  EXPECT_EQ(ctx->package.package_name, "vexlor-desktop");
  EXPECT_EQ(ctx->package.description, "Vexlor desktop app (local docs vault editor)");
  ASSERT_EQ(c.windows.size(), 1u);
  const WindowSettings& w = c.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Vexlor");
  EXPECT_EQ(std::pair(w.width, w.height), std::pair(1280, 800));
  EXPECT_EQ(w.min_width, 960);
  EXPECT_EQ(w.min_height, 600);
  EXPECT_TRUE(w.maximized);
  EXPECT_TRUE(w.create && w.resizable && w.decorations && w.visible && w.drag_drop);
  // These must all be off, and max_width joins the flags as a check that no upper width is set.
  EXPECT_FALSE(w.center || w.fullscreen || w.always_on_top || w.zoom_hotkeys || w.max_width);
  EXPECT_EQ(c.frontend_dist, "../dist");
  EXPECT_EQ(c.bundle_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                                      "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_EQ(deep_link_schemes(c), (std::vector<std::string>{"vexlor"}));
  const auto& updater = c.plugins.at("updater");
  ASSERT_EQ(updater.at("endpoints").size(), 1u);
  const std::string endpoint = updater.at("endpoints")[0];
  EXPECT_TRUE(endpoint.starts_with("https://"));
  EXPECT_TRUE(endpoint.ends_with("/storage/v1/object/public/desktop-releases/desktop/latest.json"));
  EXPECT_FALSE(updater.at("pubkey").get<std::string>().empty());
  EXPECT_EQ(updater.at("windows").at("installMode"), "passive");
  ASSERT_TRUE(ctx->default_window_icon);
  // The icon is held as decoded pixels: 32 by 32 at four bytes each makes 4096 bytes.
  EXPECT_EQ(ctx->default_window_icon->rgba.size(), 32u * 32u * 4u);
  // The record keeps the address of the caller's table rather than a copy, so the table must
  // outlive it.
  EXPECT_EQ(ctx->assets, &assets);
}

TEST(AppContext, ReleaseBuildsHaveNoDevelopmentAddress) {
#ifndef VEXLOR_DEV_BUILD
  EXPECT_EQ(std::string(app_config_json()).find("localhost:1420"), std::string::npos);
  const AssetTable assets;
  EXPECT_FALSE(build_app_context(assets)->config.dev_url);
#else
  GTEST_SKIP() << "development build";
#endif
}

TEST(AppContext, BrokenDocumentsFail) {
  const AssetTable assets;
  // Covers text that is not complete JSON, then valid JSON that lacks required settings.
  EXPECT_FALSE(build_app_context("{", assets, std::nullopt));
  EXPECT_FALSE(build_app_context(R"({"productName":"x"})", assets, std::nullopt));
  EXPECT_FALSE(parse_semver("0.7"));
  EXPECT_FALSE(parse_semver("0.7.x"));
  // A pre-release suffix is accepted and the result equals plain 1.2.3, whereas a missing or
  // non-numeric part is refused.
  EXPECT_EQ(parse_semver("1.2.3-beta.1"), (SemVer{1, 2, 3}));
}
