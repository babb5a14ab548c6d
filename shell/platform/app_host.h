// The narrow interface between the portable shell and a windowing toolkit with a web view.
// platform/gtk/ implements it with GTK 3 + WebKitGTK; WINDOWS.md says what a WebView2 layer
// must do. Only the implementation files include toolkit headers.
#ifndef KELVRA_SHELL_PLATFORM_APP_HOST_H_
#define KELVRA_SHELL_PLATFORM_APP_HOST_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"
#include "shell/assets/app_request.h"
#include "shell/config.h"

namespace kelvra::platform {

struct HostSettings {
  const shell::AppConfig* config;
  std::span<const uint8_t> icon_rgba;  // 256 x 256, 8 bits a channel
  std::string bridge_script;           // injected at document start into the top frame
};

struct HostCallbacks {
  // Answers one request to the app scheme; called on the main thread.
  std::function<Result<assets::AppResponse>(std::string_view address)> serve;
  // One page-to-shell message (JSON text) from a page of the app origin; the answer becomes
  // the page's resolved value (JSON text) or its rejection (the status message).
  std::function<Result<std::string>(std::string_view message)> on_page_message;
  // Files dropped onto the window; the page never sees them.
  std::function<void(std::vector<std::string> paths)> on_files_dropped;
};

class AppHost {
 public:
  // Creates the event loop, registers the app scheme and builds the main window with its
  // web view at the scheme root. Fails when the window or web view cannot be built.
  static Result<std::unique_ptr<AppHost>> Create(const HostSettings& settings,
                                                 HostCallbacks callbacks);

  virtual ~AppHost() = default;

  // Runs the event loop until the window closes or Quit is called; the window and web view
  // are gone when it returns.
  virtual void Run() = 0;
  // Ends Run soon. Main thread only.
  virtual void Quit() = 0;
  // Evaluates a script in the page's main frame. Main thread only.
  virtual void EvaluateInPage(std::string script) = 0;
  // Runs `task` on the main thread soon. Thread-safe.
  virtual void PostToMainThread(std::function<void()> task) = 0;
};

// Starts this executable again with `args` (the current process's arguments, program name
// excluded) and ends the current process with exit code 0. When the executable cannot be
// found nothing is started and the process still exits 0. When it cannot be started, returns
// the error and the caller stops with a fatal error.
Status RelaunchSelf(std::span<const std::string> args);

// The path of this executable as installed now: after an update replaced the file, the path
// of the new one. Empty when it cannot be found.
std::filesystem::path CurrentExecutable();

// Ends the process after writing `message` to standard error: the shell's fatal error.
[[noreturn]] void Fatal(std::string_view message);

}  // namespace kelvra::platform

#endif  // KELVRA_SHELL_PLATFORM_APP_HOST_H_
