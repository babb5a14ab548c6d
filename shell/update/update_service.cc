/*
 * Connects the page's update events to checking, downloading, verifying and installing. Start
 * registers two bridge listeners. The check event spawns a thread running Check, and a task posted
 * to the main thread stores any found update in armed_. The install event takes that entry and
 * spawns Install. Worker threads never touch the bridge or armed_ directly; Emit posts every event
 * to the main thread.
 */
#include "shell/update/update_service.h"

#include "shell/update/installer.h"
#include "shell/update/minisign.h"

namespace kelvra::update {

UpdateService::UpdateService(bridge::Bridge& bridge, Post post, UpdateServiceSettings settings,
                             std::unique_ptr<HttpClient> http)
    : bridge_(bridge),
      post_(std::move(post)),
      settings_(std::move(settings)),
      http_(std::move(http)) {}

UpdateService::~UpdateService() {
  // The threads are moved out under the lock and joined without it, so the destructor returns only
  // after every check and installation has ended.
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(workers_mu_);
    workers.swap(workers_);
  }
  for (auto& worker : workers) worker.join();
}

void UpdateService::Start() {
  bridge_.Listen(settings_.event_prefix + "update",
                 [this](const bridge::Json&) { Spawn([this] { Check(); }); });
  bridge_.Listen(settings_.event_prefix + "update-install", [this](const bridge::Json&) {
    if (!armed_) return;  // only an install that a found update armed runs, once
    // The entry is moved out and cleared before the thread starts, so a repeated install event
    // finds nothing until a later check arms another.
    DownloadEntry entry = std::move(*armed_);
    armed_.reset();
    Spawn([this, entry] { Install(entry); });
  });
}

void UpdateService::Check() {
  const CheckOutcome outcome = CheckForUpdate(*http_, settings_.check);
  if (outcome.error) return Status("ERROR", outcome.error);
  if (!outcome.update_available) return Status("UPTODATE");
  // The outcome is copied into the posted task because the worker's local ends when Check returns.
  post_([this, outcome] {
    armed_ = outcome.entry;
    bridge_.Emit(settings_.event_prefix + "update-available",
                 {{"version", outcome.version},
                  {"date", outcome.date ? bridge::Json(*outcome.date) : bridge::Json(nullptr)},
                  {"body", outcome.body}});
  });
}

void UpdateService::Install(DownloadEntry entry) {
  Status("PENDING");
  auto archive = DownloadArchive(
      *http_, entry, settings_.user_agent, [this](size_t piece, std::optional<long long> total) {
        Emit("update-download-progress",
             {{"chunkLength", piece},
              {"contentLength", total ? bridge::Json(*total) : bridge::Json(nullptr)}});
      });
  if (!archive.ok()) return Status("ERROR", archive.status().message());
  // DOWNLOADED is sent before verification, so a tampered archive shows DOWNLOADED followed by
  // ERROR.
  Status("DOWNLOADED");
  // Nothing is extracted or run before the archive is known to be ours.
  if (kelvra::Status verified =
          VerifyUpdateSignature(settings_.public_key, entry.signature, *archive);
      !verified.ok()) {
    return Status("ERROR", verified.message());
  }
  auto extracted = ExtractArchive(*archive, settings_.temp_dir);
  if (!extracted.ok()) return Status("ERROR", extracted.status().message());
  if (kelvra::Status installed = ReplaceExecutable(*extracted, settings_.executable);
      !installed.ok()) {
    return Status("ERROR", installed.message());
  }
  Status("DONE");
}

void UpdateService::Emit(const std::string& suffix, bridge::Json payload) {
  post_([this, event = settings_.event_prefix + suffix, payload = std::move(payload)] {
    bridge_.Emit(event, payload);
  });
}

void UpdateService::Status(const std::string& status, std::optional<std::string> error) {
  Emit("update-status",
       {{"status", status}, {"error", error ? bridge::Json(*error) : bridge::Json(nullptr)}});
}

void UpdateService::Spawn(std::function<void()> work) {
  std::lock_guard lock(workers_mu_);
  workers_.emplace_back(std::move(work));
}

}  // namespace kelvra::update
