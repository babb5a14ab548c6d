/*
 * Downloads, unpacks and installs an update archive. DownloadArchive gathers the body through
 * HttpClient only while the status is 2xx, reports progress per piece, and rejects error statuses
 * and bodies shorter than the announced length. ExtractArchive reads the ZIP from memory with
 * libzip into a fresh mkdtemp folder and refuses entry names that could escape it.
 * ReplaceExecutable copies the same-named file from that folder beside the installed executable
 * and renames it over it.
 */
#include "shell/update/installer.h"

#include <unistd.h>
#include <zip.h>

#include <fstream>
#include <memory>

namespace kelvra::update {
namespace {

namespace fs = std::filesystem;

// Fallback text for answers that carried no reason phrase, as HTTP/2 answers never do; statuses
// not listed here get none.
const char* ReasonPhrase(long status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 410:
      return "Gone";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    default:
      return "";
  }
}

// A relative entry name that stays inside the folder it is extracted to.
bool SafeEntryName(std::string_view name) {
  // Absolute names and backslashes, which some tools write as separators, are refused outright.
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string_view::npos)
    return false;
  // Each component is checked, so "a/../../x" fails on its ".." even though it begins with a plain
  // name.
  for (const auto& part : fs::path(name)) {
    if (part == "..") return false;
  }
  return true;
}

}  // namespace

Result<std::string> DownloadArchive(HttpClient& http, const DownloadEntry& entry,
                                    const std::string& user_agent,
                                    const ProgressHandler& progress) {
  std::string bytes;
  auto answer =
      http.Get(entry.url, {{"Accept", "application/octet-stream"}, {"User-Agent", user_agent}},
               [&](std::string_view piece, const HttpAnswer& head) {
                 // Bodies of error answers are neither kept nor counted as progress.
                 if (head.status < 200 || head.status > 299) return;
                 bytes.append(piece);
                 progress(piece.size(), head.content_length);
               });
  if (!answer.ok()) return Status::Unavailable("Network error: " + answer.status().message());
  if (answer->status < 200 || answer->status > 299) {
    std::string reason = answer->reason.empty() ? ReasonPhrase(answer->status) : answer->reason;
    return Status::Unavailable("Network error: Download request failed with status: " +
                               std::to_string(answer->status) + " " + reason);
  }
  // Catches a transfer that ended early without a libcurl error; with no Content-Length, no such
  // check is made.
  if (answer->content_length && *answer->content_length != static_cast<long long>(bytes.size())) {
    return Status::Unavailable(
        "Network error: the download ended before the whole archive arrived");
  }
  return bytes;
}

Result<Extracted> ExtractArchive(const std::string& zip, const fs::path& parent) {
  zip_error_t error;
  zip_error_init(&error);
  // A freep of 0 makes the source borrow the string's bytes, so zip must outlive the archive.
  zip_source_t* source = zip_source_buffer_create(zip.data(), zip.size(), 0, &error);
  if (!source)
    return Status::InvalidArgument(std::string("the archive cannot be read: ") +
                                   zip_error_strerror(&error));
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (!archive) {
    // zip_open_from_source takes ownership of the source only on success, so it is freed here on
    // failure.
    zip_source_free(source);
    return Status::InvalidArgument(std::string("the archive cannot be opened: ") +
                                   zip_error_strerror(&error));
  }
  // zip_discard closes without writing back, which suits a read-only archive.
  std::unique_ptr<zip_t, decltype(&zip_discard)> owned(archive, zip_discard);

  // mkdtemp replaces the XXXXXX in place and creates an owner-only folder, so each call gets a new
  // one.
  std::string pattern = (parent / "kelvra-update-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return Status::Io("cannot create a folder in " + parent.string());
  Extracted extracted{pattern, {}};
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive, i, 0);
    // One bad name fails the whole extraction; entries already written stay in the folder.
    if (!name || !SafeEntryName(name))
      return Status::InvalidArgument("the archive holds an unsafe entry name");
    const fs::path target = extracted.folder / name;
    std::error_code ec;
    // ZIP marks directory entries with a trailing slash; they are created but not added to files.
    if (std::string_view(name).ends_with('/')) {
      fs::create_directories(target, ec);
      continue;
    }
    // Parents are made because an archive may list a file without its directory; an error here
    // shows up as the ofstream failing.
    fs::create_directories(target.parent_path(), ec);
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(zip_fopen_index(archive, i, 0),
                                                            zip_fclose);
    if (!file)
      return Status::InvalidArgument(std::string("the archive entry cannot be read: ") + name);
    std::ofstream out(target, std::ios::binary);
    char buffer[16384];
    zip_int64_t read = 0;
    while ((read = zip_fread(file.get(), buffer, sizeof buffer)) > 0) out.write(buffer, read);
    // A negative read is a decompression error; !out covers a failed open or write.
    if (read < 0 || !out)
      return Status::Io(std::string("the archive entry cannot be extracted: ") + name);
    extracted.files.push_back(target);
  }
  return extracted;
}

Status ReplaceExecutable(const Extracted& extracted, const fs::path& executable) {
  // Only the folder's top level is searched, under the installed file's name.
  const fs::path fresh = extracted.folder / executable.filename();
  std::error_code ec;
  if (!fs::is_regular_file(fresh, ec)) {
    return Status::NotFound("the update archive does not carry " + executable.filename().string());
  }
  // Read first so the new file gets the installed one's mode.
  const fs::perms permissions = fs::status(executable, ec).permissions();
  if (ec) return Status::Io("cannot read " + executable.string() + ": " + ec.message());
  // Beside the executable, so the rename is atomic (one file system).
  const fs::path staged =
      executable.parent_path() / ("." + executable.filename().string() + ".update");
  // overwrite_existing reuses a staged file left by an earlier failed attempt.
  fs::copy_file(fresh, staged, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::permissions(staged, permissions, ec);
  // Each step runs only if the one before it succeeded; on any failure the staged file is removed
  // and the executable's path still names the old file.
  if (!ec) fs::rename(staged, executable, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(staged, ignored);
    return Status::Io("cannot install the update: " + ec.message());
  }
  return Status::Ok();
}

}  // namespace kelvra::update
