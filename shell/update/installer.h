// Installing a found update: download the archive in pieces (with progress), verify its
// minisign signature before anything else, extract the ZIP into a new folder, and on Linux
// put the new executable in place of the running one.
#ifndef KELVRA_SHELL_UPDATE_INSTALLER_H_
#define KELVRA_SHELL_UPDATE_INSTALLER_H_

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/status.h"
#include "shell/update/http_client.h"
#include "shell/update/manifest.h"

namespace kelvra::update {

// Called after each downloaded piece: its length and the announced total, if any.
using ProgressHandler = std::function<void(size_t piece, std::optional<long long> total)>;

// The archive's bytes. Errors: "Network error: Download request failed with status: 404 Not
// Found" for a non-2xx answer, "Network error: " + the transfer's message otherwise.
Result<std::string> DownloadArchive(HttpClient& http, const DownloadEntry& entry,
                                    const std::string& user_agent, const ProgressHandler& progress);

// Extracts a ZIP archive into a new, uniquely named folder below `parent`; the folder and the
// entries' paths in the archive's order. Entry names that would leave the folder are refused.
struct Extracted {
  std::filesystem::path folder;
  std::vector<std::filesystem::path> files;
};
Result<Extracted> ExtractArchive(const std::string& zip, const std::filesystem::path& parent);

// Replaces `executable` with the file of the same name in `extracted`, atomically (a file
// beside it renamed over it) and with its permissions. On failure the installed version
// stays as it was.
Status ReplaceExecutable(const Extracted& extracted, const std::filesystem::path& executable);

}  // namespace kelvra::update

#endif  // KELVRA_SHELL_UPDATE_INSTALLER_H_
