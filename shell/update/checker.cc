/*
 * Tries each configured endpoint in order, buffering the whole body through HttpClient, and stops
 * at the first that answers 204 or sends a manifest ParseManifest accepts. Endpoints that fail or
 * answer outside 2xx are skipped; a parse failure is kept as the error unless a later endpoint
 * succeeds. With a manifest in hand, it compares versions and picks this platform's download
 * entry.
 */
#include "shell/update/checker.h"

namespace kelvra::update {

CheckOutcome CheckForUpdate(HttpClient& http, const UpdateSettings& settings) {
  CheckOutcome outcome;
  std::optional<Manifest> manifest;
  std::optional<std::string> parse_error;
  for (const std::string& endpoint : settings.endpoints) {
    std::string body;
    auto answer =
        http.Get(CheckUrl(endpoint, settings.current_version, settings.target, settings.arch),
                 {{"Accept", "application/json"}},
                 [&body](std::string_view piece, const HttpAnswer&) { body.append(piece); });
    if (!answer.ok()) continue;  // not reached: the next endpoint, silently
    // A 204 ends the search at once, even when later endpoints would offer a manifest.
    if (answer->status == 204) {
      outcome.error = "No updates available";
      return outcome;
    }
    if (answer->status < 200 || answer->status > 299) continue;
    auto parsed = ParseManifest(body);
    if (parsed.ok()) {
      manifest = std::move(*parsed);
      parse_error.reset();
      break;
    }
    parse_error = "JSON error: " + parsed.status().message();
  }
  if (!manifest) {
    outcome.error = parse_error.value_or("Could not fetch a valid release JSON from the remote");
    return outcome;
  }
  const auto current = ParseSemVer(settings.current_version);
  // A current version that does not parse skips the comparison, so any manifest counts as newer.
  if (current && Compare(manifest->version, *current) <= 0) return outcome;  // no downgrade
  auto entry = PickEntry(*manifest, settings.platform_key());
  if (!entry.ok()) {
    outcome.error = entry.status().message();
    return outcome;
  }
  outcome.update_available = true;
  outcome.version = manifest->version.ToString();
  outcome.date = manifest->pub_date;
  outcome.body = manifest->notes;
  outcome.entry = *entry;
  return outcome;
}

}  // namespace kelvra::update
