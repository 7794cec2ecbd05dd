/*
 * Pins the built-in data the shell starts from: its configuration, package details, splash page
 * and the context that joins them. build_app_config supplies the values, and build_package_info
 * parses the version out of them and can fail. embedded_assets holds the page under its path, and
 * its get hands back the decompressed bytes or nothing. The expected values are written out here,
 * so a deliberate change to the version, window, page or access lists has to be made in these
 * tests as well.
 */
#include <gtest/gtest.h>

#include <string>

#include "shell/core/app_context.h"

namespace orvane_desktop {
namespace {

std::string as_text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(AppConfig, IdentityAndWindowEntry) {
    const AppConfig config = build_app_config();
    EXPECT_EQ(config.product_name, "Orvane Desktop");
    EXPECT_EQ(config.version, "0.2.7");
    EXPECT_EQ(config.identifier, "com.halcyrn.orvane.desktop");
    // Stops the test here if the list is empty, because front() on an empty vector is undefined.
    ASSERT_EQ(config.windows.size(), 1u);
    const WindowEntry& w = config.windows.front();
    EXPECT_EQ(w.label, "main");
    EXPECT_FALSE(w.create);
    EXPECT_EQ(w.url, "index.html");
    EXPECT_EQ(w.title, "Orvane");
    EXPECT_EQ(w.width, 520);
    EXPECT_EQ(w.height, 860);
    EXPECT_EQ(w.min_width, 380);
    EXPECT_EQ(w.min_height, 500);
    EXPECT_FALSE(w.max_width || w.max_height || w.x || w.y);
    EXPECT_TRUE(w.resizable && w.closable && w.visible && w.focus && w.decorations);
    EXPECT_FALSE(w.always_on_top || w.fullscreen || w.maximized || w.transparent || w.center);
    EXPECT_EQ(config.frontend_dist, "../dist");
    EXPECT_EQ(config.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                      "icons/128x128@2x.png", "icons/icon.icns",
                                                      "icons/icon.ico"}));
}

TEST(AppConfig, UpdaterSectionInKeyOrder) {
    const AppConfig config = build_app_config();
    ASSERT_EQ(config.plugins.size(), 1u);
    const auto& updater = config.plugins.at("updater");
    // The section is an ordered_json, which keeps keys in the order of insertion, so this
    // comparison fails when the same keys are added in another order.
    std::vector<std::string> keys;
    for (const auto& [k, v] : updater.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"endpoints", "pubkey", "windows"}));
    ASSERT_EQ(updater["endpoints"].size(), 1u);
    const std::string endpoint = updater["endpoints"][0];
    EXPECT_EQ(endpoint.rfind("https://", 0), 0u);
    EXPECT_NE(endpoint.find("/v1/desktop/update/{{target}}/{{arch}}/{{current_version}}"), std::string::npos);
    const std::string pubkey = updater["pubkey"];
    EXPECT_EQ(pubkey.size(), 152u);
    EXPECT_EQ(updater["windows"], nlohmann::ordered_json({{"installMode", "passive"}}));
}

TEST(AppConfig, PackageVersionIsParsedFromTheConfiguration) {
    const auto info = build_package_info(build_app_config());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name, "Orvane Desktop");
    EXPECT_EQ(info->version.major, 0u);
    EXPECT_EQ(info->version.minor, 2u);
    EXPECT_EQ(info->version.patch, 7u);
    EXPECT_TRUE(info->version.pre.empty() && info->version.build.empty());
    EXPECT_EQ(info->version.to_string(), "0.2.7");
    EXPECT_STREQ(info->authors, "Halcyrn");
    EXPECT_STREQ(info->description, "Orvane Desktop");
    EXPECT_STREQ(info->package_name, "orvane-desktop");

    AppConfig broken = build_app_config();
    // Semantic versioning needs three numbers; with the patch number gone the parse fails, and no
    // package info comes back at all.
    broken.version = "0.2";
    EXPECT_FALSE(build_package_info(broken));
}

TEST(SplashPage, EmbeddedCompressedAndServedWhole) {
    const AssetMap assets = embedded_assets();
    EXPECT_EQ(assets.paths(), std::vector<std::string>{"/index.html"});
    EXPECT_TRUE(assets.global_csp_hashes().empty());
    EXPECT_TRUE(assets.page_csp_hashes("/index.html").empty());
    // 452 is the size of the page once decompressed, so this shows that the stored form is really
    // smaller.
    EXPECT_LT(splash_page_brotli().size(), 452u);

    const auto page = assets.get("/index.html");
    ASSERT_TRUE(page);
    const std::string html = as_text(*page);
    EXPECT_EQ(html.size(), 452u);
    // Together with the check of the last character this means four lines, each ended by a line
    // feed, with no text after the last.
    EXPECT_EQ(std::count(html.begin(), html.end(), '\n'), 4);
    EXPECT_EQ(html.back(), '\n');
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_NE(html.find("<title>Orvane</title>"), std::string::npos);
    EXPECT_NE(html.find("<div class=\"d\">&#9670;</div>"), std::string::npos);
    // The ellipsis is written as its three UTF-8 bytes; the size of 452 above counts bytes, not
    // characters.
    EXPECT_NE(html.find("<div class=\"m\" id=\"m\">Starting the local agent\xE2\x80\xA6</div>"), std::string::npos);
    EXPECT_NE(html.find("background:#111418"), std::string::npos);

    EXPECT_FALSE(assets.get("/other.html"));
    // Paths are matched with their leading slash, so the same name without it finds nothing.
    EXPECT_FALSE(assets.get("index.html"));
}

TEST(SplashPage, CorruptBytesGiveNoAsset) {
    std::vector<std::uint8_t> bytes(splash_page_brotli().begin(), splash_page_brotli().end());
    bytes.resize(bytes.size() / 2);  // truncated stream
    AssetMap map;
    // Adding the cut stream reports nothing here; the damage shows in get, which returns no asset
    // rather than half a page.
    map.add("/index.html", bytes);
    EXPECT_FALSE(map.get("/index.html"));
    const std::uint8_t junk[] = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_FALSE(brotli_decompress(junk));
}

TEST(AppContext, BuiltOnTheContextThread) {
    auto built = build_app_context_on_context_thread(embedded_assets());
    // The result is a variant, and std::get would throw if it held anything but the context, so
    // the test stops here first.
    ASSERT_TRUE(std::holds_alternative<AppContext>(built));
    const AppContext& ctx = std::get<AppContext>(built);
    EXPECT_EQ(ctx.package.version.to_string(), "0.2.7");
    ASSERT_TRUE(ctx.default_window_icon);
    // Four bytes for each pixel: an icon of 32 by 32 would need 32 * 32 * 4 = 4096 bytes.
    EXPECT_EQ(ctx.default_window_icon->pixels.size(),
              static_cast<size_t>(ctx.default_window_icon->width * ctx.default_window_icon->height * 4));
    EXPECT_EQ(ctx.access.allowed.size(), 92u);
    EXPECT_EQ(ctx.catalogue.size(), 11u);
    EXPECT_TRUE(ctx.assets->get("/index.html"));
    // The window entry names its page by a relative path, index.html, and app_page_url places it
    // under the shell's own scheme and host.
    EXPECT_EQ(app_page_url(ctx.config.windows.front().url), "orvane://localhost/index.html");
}

}  // namespace
}  // namespace orvane_desktop
