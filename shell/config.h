// The application configuration, compiled in. The shell reads no file, environment variable
// or command-line option of its own: every setting is here.
#ifndef KELVRA_SHELL_CONFIG_H_
#define KELVRA_SHELL_CONFIG_H_

#include <span>
#include <string_view>

namespace kelvra::shell {

struct PackageConfig {
  std::string_view product_name;
  std::string_view version;  // a semantic version, checked at start-up
  std::string_view author;
  std::string_view description;
};

struct WindowConfig {
  std::string_view label;
  std::string_view path;  // of the start document in the app scheme; "index.html" is the root
  std::string_view title;
  double width, height;  // inner size, logical pixels
  bool resizable;
  bool centered;
  bool fullscreen, maximized;
  bool visible, focused;
  bool decorated;
  bool transparent;
  bool always_on_top;
  bool skip_taskbar;
  bool file_drop;  // dropped files go to the shell as events, never to the page
};

struct SchemeConfig {
  std::string_view name;    // "kelvra"
  std::string_view host;    // the reserved loopback name
  std::string_view root;    // name + "://" + host
  std::string_view origin;  // the page's origin as this platform's web view presents it
};

struct SecurityConfig {
  std::string_view content_security_policy;  // empty: none
  bool freeze_prototype;
  bool dangerous_disable_asset_csp_modification;
};

struct UpdaterConfig {
  bool active;
  bool native_dialog;
  std::string_view windows_install_mode;
  std::span<const std::string_view> endpoints;  // percent-encoded templates, in order
  std::string_view public_key;  // base64 of the minisign public-key file (152 characters)
  std::string_view user_agent;  // of archive downloads
  std::string_view target;      // "linux" here, "windows" for a Windows build
  std::string_view arch;        // "x86_64"
};

struct AppConfig {
  PackageConfig package;
  std::string_view identifier;  // names the web view's data folder
  std::span<const std::string_view> bundle_icons;
  WindowConfig window;
  SchemeConfig scheme;
  SecurityConfig security;
  UpdaterConfig updater;
  std::string_view event_prefix;  // of shell events, shared with the client's bridge wrapper
  bool automation;                // WebDriver sessions may drive the window: test builds only
  bool exit_after_first_load;     // start-up benchmark build only
};

const AppConfig& Config();

}  // namespace kelvra::shell

#endif  // KELVRA_SHELL_CONFIG_H_
