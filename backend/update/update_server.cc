/*
 * Serves update checks and archive downloads from a tree of release directories, and writes new
 * releases into that tree. RegisterRoutes binds two httplib routes to Check and Download, which
 * build every path from a parsed SemVer's ToString and a name that passed ValidPlatform. Check
 * finds the newest release above the client's version that holds the platform's archive, and
 * answers with a JSON manifest whose URL starts with base_url_. Publish is static and accepts only
 * canonical version strings, so the directories it creates are the ones the handlers derive.
 */
#include "backend/update/update_server.h"

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>

#include "common/crypto.h"
#include "shell/update/semver.h"

namespace kelvra::backend {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr char kArch[] = "x86_64";

bool ValidPlatform(const std::string& name) {
  // Lowercase letters and digits, one hyphen, then letters, digits or underscores. "linux-x86_64"
  // passes, while "../x" and "linux" fail, so no name with "/" or "." reaches the paths built from
  // it.
  static const std::regex form("^[a-z0-9]+-[a-z0-9_]+$");
  return std::regex_match(name, form);
}

std::optional<std::string> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The file's modification time in RFC 3339 (UTC), as the release's publication date.
std::string PublicationDate(const fs::path& path) {
  std::error_code ec;
  const auto written = fs::last_write_time(path, ec);
  const auto system = std::chrono::file_clock::to_sys(written);
  const std::time_t seconds = std::chrono::system_clock::to_time_t(system);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

void SendError(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content(json{{"error", message}}.dump(), "application/json");
}

}  // namespace

UpdateServer::UpdateServer(fs::path releases_dir, std::string base_url)
    : releases_dir_(std::move(releases_dir)), base_url_(std::move(base_url)) {}

void UpdateServer::RegisterRoutes(httplib::Server& server) {
  server.Get(R"(/update/releases/([^/]+)/([^/]+))",
             [this](const httplib::Request& req, httplib::Response& res) { Download(req, res); });
  server.Get(R"(/update/([^/]+)/([^/]+))",
             [this](const httplib::Request& req, httplib::Response& res) { Check(req, res); });
}

void UpdateServer::Check(const httplib::Request& req, httplib::Response& res) {
  const std::string platform = std::string(req.matches[1]) + "-" + kArch;
  // Leading "v" characters are stripped before parsing, so "v1.0.6" and "1.0.6" are the same
  // version.
  std::string_view current_text = req.matches[2].str();
  while (!current_text.empty() && current_text.front() == 'v') current_text.remove_prefix(1);
  const auto current = update::ParseSemVer(current_text);
  if (!current || !ValidPlatform(platform)) {
    return SendError(res, 400, "the target or the current version is not valid");
  }
  std::optional<update::SemVer> newest;
  std::error_code ec;
  // A missing or unreadable releases directory sets ec and yields no entries, so the answer is 204
  // rather than an error.
  for (const auto& entry : fs::directory_iterator(releases_dir_, ec)) {
    const auto version = update::ParseSemVer(entry.path().filename().string());
    // A directory counts only if its name parses as a version and it holds this platform's
    // archive; a release published only for other platforms is skipped.
    if (!version || !fs::exists(entry.path() / (platform + ".zip"))) continue;
    // For example, with releases 1.0.5, 1.0.7 and 1.1.0-beta.1 and current 1.0.6, 1.0.5 is dropped
    // here and 1.1.0-beta.1 wins below because it compares above 1.0.7.
    if (update::Compare(*version, *current) <= 0) continue;
    if (!newest || update::Compare(*version, *newest) > 0) newest = version;
  }
  if (!newest) {
    res.status = 204;
    return;
  }
  const fs::path dir = releases_dir_ / newest->ToString();
  const auto signature = ReadFile(dir / (platform + ".zip.minisig"));
  // A missing .minisig fails the whole check with 500; the handler does not fall back to an older
  // release.
  if (!signature) return SendError(res, 500, "the release has no signature");
  const json manifest = {
      {"version", newest->ToString()},
      {"notes", ReadFile(dir / "notes.txt").value_or("")},
      {"pub_date", PublicationDate(dir / (platform + ".zip"))},
      {"platforms",
       {{platform,
         {{"url", base_url_ + "/update/releases/" + newest->ToString() + "/" + platform + ".zip"},
          {"signature", Base64Encode(*signature)}}}}}};
  res.set_content(manifest.dump(), "application/json");
}

void UpdateServer::Download(const httplib::Request& req, httplib::Response& res) {
  const auto version = update::ParseSemVer(req.matches[1].str());
  const std::string file = req.matches[2];
  // Only "<valid platform>.zip" names are served. "linux-x86_64.zip" passes, while
  // "linux-x86_64.zip.minisig" and any name holding "/" or ".." fail the platform form.
  const bool archive =
      file.size() > 4 && file.ends_with(".zip") && ValidPlatform(file.substr(0, file.size() - 4));
  if (!version || !archive) return SendError(res, 404, "no such release file");
  const auto bytes = ReadFile(releases_dir_ / version->ToString() / file);
  if (!bytes) return SendError(res, 404, "no such release file");
  res.set_content(*bytes, "application/zip");
}

Status UpdateServer::Publish(const fs::path& releases_dir, const std::string& version,
                             const std::string& platform, const fs::path& archive,
                             const fs::path& signature, const std::string& notes) {
  const auto parsed = update::ParseSemVer(version);
  // Any string that does not print back as itself is rejected, so the directory name always equals
  // what Check and Download rebuild with ToString.
  if (!parsed || parsed->ToString() != version) {
    return Status::InvalidArgument("the version must be a semantic version like 1.0.7");
  }
  if (!ValidPlatform(platform))
    return Status::InvalidArgument("the platform must be like linux-x86_64");
  const fs::path dir = releases_dir / version;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return Status::Io("cannot create " + dir.string() + ": " + ec.message());
  // The signature first: a client never sees an archive without it.
  for (const auto& [from, to] : {std::pair{signature, dir / (platform + ".zip.minisig")},
                                 std::pair{archive, dir / (platform + ".zip")}}) {
    // Each file is copied to a ".partial" sibling and then renamed into place, so a reader never
    // opens a half-copied file; overwrite and rename replace an earlier publication.
    const fs::path partial = to.string() + ".partial";
    fs::copy_file(from, partial, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::rename(partial, to, ec);
    if (ec) return Status::Io("cannot publish " + from.string() + ": " + ec.message());
  }
  // Empty notes leave any earlier notes.txt as it is.
  if (!notes.empty()) std::ofstream(dir / "notes.txt") << notes;
  return Status::Ok();
}

}  // namespace kelvra::backend
