// The update server's answer: the manifest and the download entry of this platform, and the
// check request's address. Pure functions: the HTTP and event sides build on them.
#ifndef KELVRA_SHELL_UPDATE_MANIFEST_H_
#define KELVRA_SHELL_UPDATE_MANIFEST_H_

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/status.h"
#include "shell/update/semver.h"

namespace kelvra::update {

// Where and how one platform's update archive is fetched.
struct DownloadEntry {
  std::string url;
  std::string signature;  // base64 of the minisign signature file
  bool with_elevated_task = false;
};

struct Manifest {
  SemVer version;
  std::string notes;
  std::optional<std::string> pub_date;  // RFC 3339, as sent
  // With `platforms`, the entries by platform key; without, the top-level entry.
  std::optional<std::map<std::string, DownloadEntry>> platforms;
  std::optional<DownloadEntry> entry;
};

// Parses a manifest. On failure the message is the parser's, to follow "JSON error: ":
// malformed JSON, a missing or non-SemVer `version` (or `name`; leading "v"s removed),
// "invalid value for `pub_date`: …", "the `url` field was not set on the updater response",
// "the `signature` field was not set on the updater response".
Result<Manifest> ParseManifest(std::string_view json);

// The entry to download for `platform_key` ("windows-x86_64"), or the error
// "the platform `<key>` was not found on the response `platforms` object".
Result<DownloadEntry> PickEntry(const Manifest& manifest, std::string_view platform_key);

// The check address: the percent-decoded template with {{current_version}}, {{target}} and
// {{arch}} replaced.
std::string CheckUrl(std::string_view encoded_template, std::string_view current_version,
                     std::string_view target, std::string_view arch);

// Whether `text` is a date and time in RFC 3339 form ("2026-12-15T10:00:00Z", offsets and
// fractions allowed).
bool IsRfc3339(std::string_view text);

}  // namespace kelvra::update

#endif  // KELVRA_SHELL_UPDATE_MANIFEST_H_
