// The shell's update service: answers the page's check-update events with update-available
// or update-status, and the install-update event that follows a found update with the
// download, verification and installation, reporting each step as events.
//
// Thread-safety: construct, Start and destroy on the main thread (where the bridge lives).
// Checks and installations run on their own threads; every event is posted back to the
// main thread.
#ifndef KELVRA_SHELL_UPDATE_UPDATE_SERVICE_H_
#define KELVRA_SHELL_UPDATE_UPDATE_SERVICE_H_

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/bridge/bridge.h"
#include "shell/update/checker.h"
#include "shell/update/http_client.h"

namespace kelvra::update {

struct UpdateServiceSettings {
  UpdateSettings check;
  std::string public_key;            // base64 of the minisign public-key file
  std::string user_agent;            // of the download request
  std::string event_prefix;          // "kelvra://"
  std::filesystem::path executable;  // replaced by the update (Linux)
  std::filesystem::path temp_dir;    // where archives are extracted
};

class UpdateService {
 public:
  using Post = std::function<void(std::function<void()> task)>;

  // REQUIRES: `bridge` outlives the service; `post` runs tasks on the main thread until the
  // service is destroyed.
  UpdateService(bridge::Bridge& bridge, Post post, UpdateServiceSettings settings,
                std::unique_ptr<HttpClient> http);
  ~UpdateService();  // waits for running checks and installations
  UpdateService(const UpdateService&) = delete;
  UpdateService& operator=(const UpdateService&) = delete;

  // Listens for the check-update and install-update events.
  void Start();

 private:
  void Check();
  void Install(DownloadEntry entry);
  void Emit(const std::string& suffix, bridge::Json payload);
  void Status(const std::string& status, std::optional<std::string> error = std::nullopt);
  void Spawn(std::function<void()> work);

  bridge::Bridge& bridge_;
  Post post_;
  const UpdateServiceSettings settings_;
  std::unique_ptr<HttpClient> http_;
  std::optional<DownloadEntry> armed_;  // main thread only
  std::mutex workers_mu_;
  std::vector<std::thread> workers_;
};

}  // namespace kelvra::update

#endif  // KELVRA_SHELL_UPDATE_UPDATE_SERVICE_H_
