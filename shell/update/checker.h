// The update check: ask each endpoint in turn for the manifest and decide whether the
// server offers a newer version for this platform.
#ifndef KELVRA_SHELL_UPDATE_CHECKER_H_
#define KELVRA_SHELL_UPDATE_CHECKER_H_

#include <optional>
#include <string>
#include <vector>

#include "shell/update/http_client.h"
#include "shell/update/manifest.h"

namespace kelvra::update {

struct UpdateSettings {
  std::vector<std::string> endpoints;  // percent-encoded templates, in order
  std::string current_version;         // "1.0.6"
  std::string target;                  // "windows", "linux"
  std::string arch;                    // "x86_64"
  std::string platform_key() const { return target + "-" + arch; }
};

// What a check found: an error (its text, as the page shows it), up to date, or an update.
struct CheckOutcome {
  std::optional<std::string> error;
  bool update_available = false;
  std::string version;              // written without a leading "v"
  std::optional<std::string> date;  // pub_date, when the manifest has one
  std::string body;                 // the notes
  DownloadEntry entry;              // what to install, when an update is available
};

CheckOutcome CheckForUpdate(HttpClient& http, const UpdateSettings& settings);

}  // namespace kelvra::update

#endif  // KELVRA_SHELL_UPDATE_CHECKER_H_
