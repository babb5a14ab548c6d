/*
 * Builds the whole application configuration as one compile-time constant and hands it out through
 * Config(). A few values come from build macros: the version, the update endpoint, the update
 * public key, and whether the automation and exit-after-first-load flags are defined. The spans in
 * the constant point at arrays in this same file, so they stay valid for the whole run.
 */
#include "shell/config.h"

namespace kelvra::shell {
namespace {

// Static storage, so the bundle_icons span that points here never dangles.
constexpr std::string_view kBundleIcons[] = {"icons/32x32.png", "icons/128x128.png",
                                             "icons/128x128@2x.png", "icons/icon.icns",
                                             "icons/icon.ico"};

// Build settings (shell/CMakeLists.txt): the version, and where updates come from and with
// which key they are signed.
constexpr std::string_view kUpdateEndpoints[] = {KELVRA_UPDATE_ENDPOINT};

#ifdef KELVRA_AUTOMATION
// Only whether the macro is defined matters, not its value; a WebDriver-enabled build needs it
// defined.
constexpr bool kAutomation = true;
#else
constexpr bool kAutomation = false;
#endif
#ifdef KELVRA_EXIT_AFTER_FIRST_LOAD
// Set for the start-up benchmark build; the host then quits at the first finished page load.
constexpr bool kExitAfterFirstLoad = true;
#else
constexpr bool kExitAfterFirstLoad = false;
#endif

// Designated initializers must follow the member order of each struct in config.h, or the constant
// does not compile.
constexpr AppConfig kConfig{
    .package = {.product_name = "Kelvra Perfumes",
                .version = KELVRA_APP_VERSION,
                .author = "you",
                .description = "Kelvra Perfumes desktop client"},
    .identifier = "kelvra-perfumes",
    .bundle_icons = kBundleIcons,
    .window = {.label = "main",
               .path = "index.html",
               .title = "Kelvra Perfumes",
               .width = 450.0,
               .height = 900.0,
               .resizable = false,
               .centered = false,
               .fullscreen = false,
               .maximized = false,
               .visible = true,
               .focused = true,
               .decorated = true,
               .transparent = false,
               .always_on_top = false,
               .skip_taskbar = false,
               .file_drop = true},
    // WebKitGTK serves the scheme itself; a WebView2 layer would present the same files as
    // "https://kelvra.localhost" and map addresses back to the scheme root.
    .scheme = {.name = "kelvra",
               .host = "localhost",
               .root = "kelvra://localhost",
               .origin = "kelvra://localhost"},
    .security = {.content_security_policy = "",
                 .freeze_prototype = false,
                 .dangerous_disable_asset_csp_modification = false},
    .updater = {.active = true,
                .native_dialog = false,
                .windows_install_mode = "passive",
                .endpoints = kUpdateEndpoints,
                .public_key = KELVRA_UPDATE_PUBLIC_KEY,
                .user_agent = "kelvra-perfumes-updater/1",
                .target = "linux",
                .arch = "x86_64"},
    .event_prefix = "kelvra://",
    .automation = kAutomation,
    .exit_after_first_load = kExitAfterFirstLoad,
};

}  // namespace

// Every call returns the same object, which lives for the whole program; callers may keep the
// reference or pointers into it.
const AppConfig& Config() { return kConfig; }

}  // namespace kelvra::shell
