/*
 * Parses the update manifest JSON with nlohmann::json, without exceptions, into a Manifest: a
 * semantic version from "version" or else "name", optional notes, an optional RFC 3339 pub_date,
 * and either a per-platform map of download entries or one entry read from the top level. Every
 * parse failure becomes InvalidArgument, whose text the checker shows after "JSON error: ".
 * PickEntry then chooses the entry for a "target-arch" key, and CheckUrl builds the request URL
 * from a percent-encoded endpoint template.
 */
#include "shell/update/manifest.h"

#include <cctype>
#include <nlohmann/json.hpp>
#include <regex>

namespace kelvra::update {
namespace {

using nlohmann::json;

Status ParseError(std::string message) { return Status::InvalidArgument(std::move(message)); }

// A text field, or nullopt when absent or null; an error when it has another type.
Result<std::optional<std::string>> OptionalText(const json& object, const char* name) {
  auto it = object.find(name);
  // Absent and null are treated alike, so {"notes": null} reads as no notes.
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string())
    return ParseError(std::string("invalid type for `") + name + "`: expected a string");
  return std::optional<std::string>(it->get<std::string>());
}

Result<DownloadEntry> ParseEntry(const json& object) {
  DownloadEntry entry;
  auto url = OptionalText(object, "url");
  if (!url.ok()) return url.status();
  // url and signature are both required; when with_elevated_task is absent or null,
  // DownloadEntry's own default stays.
  if (!*url) return ParseError("the `url` field was not set on the updater response");
  entry.url = **url;
  auto signature = OptionalText(object, "signature");
  if (!signature.ok()) return signature.status();
  if (!*signature) return ParseError("the `signature` field was not set on the updater response");
  entry.signature = **signature;
  if (auto it = object.find("with_elevated_task"); it != object.end() && !it->is_null()) {
    if (!it->is_boolean())
      return ParseError("invalid type for `with_elevated_task`: expected a boolean");
    entry.with_elevated_task = it->get<bool>();
  }
  return entry;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // Converting to unsigned char first keeps tolower defined for bytes above 127.
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that contains the pattern is not
  // replaced again.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

bool IsRfc3339(std::string_view text) {
  // The regex checks the form and the code below checks ranges; days go up to 31 whatever the
  // month, and seconds up to 60 to allow a leap second. "yesterday" already fails the regex.
  static const std::regex form(
      R"(^(\d{4})-(\d{2})-(\d{2})[Tt ](\d{2}):(\d{2}):(\d{2})(\.\d+)?([Zz]|[+-]\d{2}:\d{2})$)");
  // Uses string_view iterators because std::smatch works only with std::string.
  std::match_results<std::string_view::const_iterator> m;
  if (!std::regex_match(text.begin(), text.end(), m, form)) return false;
  const auto number = [&m](int i) { return std::stoi(m[i].str()); };
  const int month = number(2), day = number(3), hour = number(4), minute = number(5),
            second = number(6);
  return month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour <= 23 && minute <= 59 &&
         second <= 60;
}

Result<Manifest> ParseManifest(std::string_view text) {
  // With allow_exceptions false, malformed JSON gives a discarded value rather than an exception.
  const json object = json::parse(text, nullptr, false);
  if (object.is_discarded()) return ParseError("the answer is not valid JSON");
  if (!object.is_object()) return ParseError("the manifest must be a JSON object");
  Manifest manifest;

  auto version = OptionalText(object, "version");
  if (!version.ok()) return version.status();
  if (!*version) {
    // "name" is read only when "version" is absent or null; a version of another type is an error
    // with no fallback.
    version = OptionalText(object, "name");
    if (!version.ok()) return version.status();
  }
  if (!*version) return ParseError("missing field `version`");
  std::string_view bare = **version;
  while (!bare.empty() && bare.front() == 'v') bare.remove_prefix(1);
  auto semver = ParseSemVer(bare);
  if (!semver)
    return ParseError("invalid value for `version`: \"" + **version +
                      "\" is not a semantic version");
  manifest.version = *semver;

  auto notes = OptionalText(object, "notes");
  if (!notes.ok()) return notes.status();
  manifest.notes = notes->value_or("");
  auto pub_date = OptionalText(object, "pub_date");
  if (!pub_date.ok()) return pub_date.status();
  if (*pub_date && !IsRfc3339(**pub_date)) {
    return ParseError("invalid value for `pub_date`: \"" + **pub_date +
                      "\" is not an RFC 3339 date and time");
  }
  manifest.pub_date = *pub_date;

  // A non-null platforms object selects the per-platform form, and the top-level url and signature
  // are then not read; otherwise the manifest itself must carry them.
  if (auto it = object.find("platforms"); it != object.end() && !it->is_null()) {
    if (!it->is_object()) return ParseError("invalid type for `platforms`: expected an object");
    std::map<std::string, DownloadEntry> platforms;
    for (const auto& [key, value] : it->items()) {
      if (!value.is_object())
        return ParseError("invalid type for platform `" + key + "`: expected an object");
      auto entry = ParseEntry(value);
      if (!entry.ok()) return entry.status();
      platforms[key] = *entry;
    }
    manifest.platforms = std::move(platforms);
  } else {
    auto entry = ParseEntry(object);
    if (!entry.ok()) return entry.status();
    manifest.entry = *entry;
  }
  return manifest;
}

Result<DownloadEntry> PickEntry(const Manifest& manifest, std::string_view platform_key) {
  // ParseManifest always sets either platforms or entry, so entry is present here for any manifest
  // it produced.
  if (!manifest.platforms) return *manifest.entry;
  auto it = manifest.platforms->find(std::string(platform_key));
  if (it == manifest.platforms->end()) {
    return Status::NotFound("the platform `" + std::string(platform_key) +
                            "` was not found on the response `platforms` object");
  }
  return it->second;
}

std::string CheckUrl(std::string_view encoded_template, std::string_view current_version,
                     std::string_view target, std::string_view arch) {
  std::string url;
  // Escapes are decoded before substitution so that placeholders written as %7B%7Btarget%7D%7D are
  // found; an invalid or truncated escape is copied unchanged.
  for (size_t i = 0; i < encoded_template.size(); ++i) {
    const char c = encoded_template[i];
    if (c == '%' && i + 2 < encoded_template.size()) {
      const int high = HexValue(encoded_template[i + 1]);
      const int low = HexValue(encoded_template[i + 2]);
      if (high >= 0 && low >= 0) {
        // For example, "%7B" gives 7*16+11 = 123, which is '{'.
        url += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    url += c;
  }
  // Values are inserted after decoding, so they are used exactly as given.
  ReplaceAll(url, "{{current_version}}", current_version);
  ReplaceAll(url, "{{target}}", target);
  ReplaceAll(url, "{{arch}}", arch);
  return url;
}

}  // namespace kelvra::update
