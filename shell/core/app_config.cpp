/*
 * Copies the build-time constants into an AppConfig with one window and the updater settings, and
 * derives the package details from it. The version stays plain text in the configuration and is
 * parsed only in the second step, which can therefore fail while the first cannot report an error.
 */
#include "shell/core/app_config.h"

#include "generated_config.h"

namespace orvane_desktop {

AppConfig build_app_config() {
    namespace g = generated;
    AppConfig config;
    config.product_name = g::kProductName;
    config.version = g::kVersion;
    config.identifier = g::kIdentifier;

    WindowEntry main;
    main.label = "main";
    main.create = false;  // set-up creates it, then docks it
    main.url = "index.html";
    main.title = "Orvane";
    main.width = 520;
    main.height = 860;
    main.min_width = 380;
    main.min_height = 500;
    config.windows.push_back(main);

    config.frontend_dist = "../dist";
    config.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                    "icons/icon.icns", "icons/icon.ico"};

    nlohmann::ordered_json updater = nlohmann::ordered_json::object();
    updater["endpoints"] = nlohmann::ordered_json::array({g::kUpdateEndpoint});
    updater["pubkey"] = g::kUpdatePubkey;
    // The inner braces form a key and value pair, so this becomes an object, not an array.
    updater["windows"] = {{"installMode", g::kUpdateInstallMode}};
    config.plugins["updater"] = std::move(updater);
    return config;
}

std::optional<PackageInfo> build_package_info(const AppConfig& config) {
    auto version = orvane_desktop::update::parse_semver(config.version);
    if (!version) return std::nullopt;
    PackageInfo info;
    info.name = config.product_name;
    info.version = std::move(*version);
    // PackageInfo holds these texts as bare pointers, so what they point to must outlive it.
    info.authors = generated::kAuthors;
    info.description = generated::kProductName;
    info.package_name = generated::kPackageName;
    return info;
}

}  // namespace orvane_desktop
