// The desktop executable: one window whose web view runs the client compiled into this file.
#include <iostream>
#include <string>
#include <vector>

#include "shell/assets/app_request.h"
#include "shell/assets/asset_table.h"
#include "shell/bridge/bridge.h"
#include "shell/config.h"
#include "shell/icon.h"
#include "shell/platform/app_host.h"
#include "shell/update/semver.h"
#include "shell/update/update_service.h"

namespace {

using kelvra::bridge::Bridge;
using kelvra::bridge::Json;

// Runs the whole program in order: check the version, build the bridge and the host, run the
// update service and event loop, tear down, then relaunch if asked. The args are only handed to
// RelaunchSelf and are never read.
int RunApplication(std::vector<std::string> args) {
  const kelvra::shell::AppConfig& config = kelvra::shell::Config();
  // Fatal does not return, so an unparsable version stops the program before any window exists.
  if (!kelvra::update::ParseSemVer(config.package.version)) {
    kelvra::platform::Fatal(
        "running the application failed: the version is not a semantic version");
  }

  const kelvra::assets::AssetTable& assets = kelvra::assets::EmbeddedAssetTable();
  const kelvra::assets::AppOrigin origin{config.scheme.root, config.scheme.origin};

  // The bridge is built before the host exists, so its callbacks reach the host through this
  // pointer; while it is null, scripts and quit requests are dropped.
  kelvra::platform::AppHost* host = nullptr;
  bool relaunch = false;
  Bridge bridge(
      [&host](std::string script) {
        if (host) host->EvaluateInPage(std::move(script));
      },
      [&host, &relaunch] {
        // The flag is set before quitting so that, once Run returns and the host is gone, the
        // relaunch below runs.
        relaunch = true;
        if (host) host->Quit();
      });
  kelvra::bridge::RegisterAppCommands(bridge);

  kelvra::platform::HostCallbacks callbacks{
      .serve =
          [&](std::string_view address) {
            // The assets and origin are captured by reference; both outlive the host, which is
            // reset before this function returns.
            return kelvra::assets::HandleAppRequest(address, assets, origin, std::cerr);
          },
      .on_page_message =
          [&](std::string_view message) { return bridge.HandlePageMessage(message); },
      .on_files_dropped =
          [&](std::vector<std::string> paths) {
            bridge.Emit(std::string(config.event_prefix) + "file-drop", Json{{"paths", paths}});
          },
  };
  auto built = kelvra::platform::AppHost::Create(
      {.config = &config,
       .icon_rgba = kelvra::shell::WindowIconRgba(),
       .bridge_script = kelvra::bridge::PageBridgeScript(config.scheme.root)},
      std::move(callbacks));
  if (!built.ok()) {
    kelvra::platform::Fatal("running the application failed: " + built.status().message());
  }
  // The host stays owned by built; this raw pointer is only a view of it for the lambdas.
  host = built->get();
  {
    // Checks and installations answer the page's update events; done before the host goes.
    const auto& updater = config.updater;
    // The service hands its results back to the main thread through the host. Its inner block ends
    // before the host is reset, so no posted task can target a destroyed host.
    kelvra::update::UpdateService updates(
        bridge, [host](std::function<void()> task) { host->PostToMainThread(std::move(task)); },
        {.check = {{updater.endpoints.begin(), updater.endpoints.end()},
                   std::string(config.package.version),
                   std::string(updater.target),
                   std::string(updater.arch)},
         .public_key = std::string(updater.public_key),
         .user_agent = std::string(updater.user_agent),
         .event_prefix = std::string(config.event_prefix),
         .executable = kelvra::platform::CurrentExecutable(),
         .temp_dir = std::filesystem::temp_directory_path()},
        kelvra::update::NewCurlHttpClient());
    if (updater.active) updates.Start();
    host->Run();
  }
  // Cleared before the reset so that any bridge callback that still runs finds no host.
  host = nullptr;
  built->reset();

  // Runs only after the window and web view are destroyed. RelaunchSelf ends the process itself,
  // so returning here means it failed.
  if (relaunch) {
    kelvra::Status s = kelvra::platform::RelaunchSelf(args);
    if (!s.ok()) {
      std::cerr << "relaunch: " << s.message() << "\n";
      kelvra::platform::Fatal("application failed to start");
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Kept only to start the same command line again on relaunch; never interpreted.
  return RunApplication(std::vector<std::string>(argv + 1, argv + argc));
}
