// The update server of the local backend: tells a client whether a newer release of the
// desktop application is published for its platform, and serves the release archives.
//
// Releases live in DIR/releases/<version>/: <platform>.zip (platform "linux-x86_64",
// "windows-x86_64", …), its minisign signature <platform>.zip.minisig, and an optional
// notes.txt. Names from requests are validated, never used as paths as they come.
#ifndef KELVRA_BACKEND_UPDATE_UPDATE_SERVER_H_
#define KELVRA_BACKEND_UPDATE_UPDATE_SERVER_H_

#include <httplib.h>

#include <filesystem>
#include <string>

#include "common/status.h"

namespace kelvra::backend {

class UpdateServer {
 public:
  // `base_url` is where clients reach this server ("http://127.0.0.1:8787").
  UpdateServer(std::filesystem::path releases_dir, std::string base_url);

  // GET /update/<target>/<current version>: 204 when no release newer than the current
  //     version is published for <target>-x86_64, else the manifest of the newest one:
  //     {version, notes, pub_date, platforms: {<target>-x86_64: {url, signature}}}, the
  //     signature being the base64 of the .minisig file. 400 for a version that is not SemVer.
  // GET /update/releases/<version>/<platform>.zip: the archive.
  void RegisterRoutes(httplib::Server& server);

  // Publishes a signed archive as release `version` for `platform`, replacing an earlier
  // publication of the same pair. InvalidArgument for a bad version or platform name.
  static Status Publish(const std::filesystem::path& releases_dir, const std::string& version,
                        const std::string& platform, const std::filesystem::path& archive,
                        const std::filesystem::path& signature, const std::string& notes);

 private:
  void Check(const httplib::Request& req, httplib::Response& res);
  void Download(const httplib::Request& req, httplib::Response& res);

  const std::filesystem::path releases_dir_;
  const std::string base_url_;
};

}  // namespace kelvra::backend

#endif  // KELVRA_BACKEND_UPDATE_UPDATE_SERVER_H_
