/*
 * Decides the MIME type of an answer. SniffContentType walks the kMagic signature table in order
 * and falls back to SniffMarkup for HTML and XML. ContentTypeByExtension maps the text after the
 * last dot through a small table, and ContentTypeFor combines the two, preferring the sniffed type
 * except for ".svg" paths.
 */
#include "shell/assets/content_type.h"

#include <array>
#include <cstddef>

namespace kelvra::assets {
namespace {

// A signature: `bytes` found at `offset`.
struct Magic {
  // Byte position in the body where `bytes` must appear. Rows at offset 8 are tried only on bodies
  // that begin with "RIFF".
  size_t offset;
  std::string_view bytes;
  std::string_view type;
};

using namespace std::string_view_literals;

// Checked in order; the first match wins. Container formats whose subtype sits further in
// (RIFF, ISO media) come as separate rows with their distinguishing bytes.
constexpr Magic kMagic[] = {
    // Images.
    {0, "\x89PNG\r\n\x1a\n"sv, "image/png"},
    {0, "\xff\xd8\xff"sv, "image/jpeg"},
    {0, "GIF87a"sv, "image/gif"},
    {0, "GIF89a"sv, "image/gif"},
    {8, "WEBP"sv, "image/webp"},  // after "RIFF" + size, checked below
    {0, "BM"sv, "image/bmp"},
    {0, "\x00\x00\x01\x00"sv, "image/vnd.microsoft.icon"},
    {0, "\x00\x00\x02\x00"sv, "image/x-icon"},
    {0, "II*\x00"sv, "image/tiff"},
    {0, "MM\x00*"sv, "image/tiff"},
    {0, "8BPS"sv, "image/vnd.adobe.photoshop"},
    {4, "ftypavif"sv, "image/avif"},
    {4, "ftypheic"sv, "image/heic"},
    {4, "ftypmif1"sv, "image/heif"},
    {0, "\xff\x0a"sv, "image/jxl"},
    {0, "\x00\x00\x00\x0cJXL \x0d\x0a\x87\x0a"sv, "image/jxl"},
    // Archives.
    {0, "PK\x03\x04"sv, "application/zip"},
    {0, "PK\x05\x06"sv, "application/zip"},
    {0, "\x1f\x8b"sv, "application/gzip"},
    {0, "BZh"sv, "application/x-bzip2"},
    {0, "\xfd" "7zXZ\x00"sv, "application/x-xz"},
    {0, "7z\xbc\xaf\x27\x1c"sv, "application/x-7z-compressed"},
    {0, "Rar!\x1a\x07"sv, "application/vnd.rar"},
    {0, "\x28\xb5\x2f\xfd"sv, "application/zstd"},
    {257, "ustar"sv, "application/x-tar"},
    {0, "MSCF"sv, "application/vnd.ms-cab-compressed"},
    {0, "!<arch>\n"sv, "application/x-unix-archive"},
    // Fonts.
    {0, "wOFF"sv, "font/woff"},
    {0, "wOF2"sv, "font/woff2"},
    {0, "\x00\x01\x00\x00\x00"sv, "font/ttf"},
    {0, "OTTO"sv, "font/otf"},
    // Audio.
    {0, "ID3"sv, "audio/mpeg"},
    {0, "\xff\xfb"sv, "audio/mpeg"},
    {0, "\xff\xf3"sv, "audio/mpeg"},
    {0, "\xff\xf2"sv, "audio/mpeg"},
    {0, "OggS"sv, "audio/ogg"},
    {0, "fLaC"sv, "audio/x-flac"},
    {8, "WAVE"sv, "audio/x-wav"},  // RIFF
    {0, "MThd"sv, "audio/midi"},
    {4, "ftypM4A "sv, "audio/mp4"},
    {0, "#!AMR"sv, "audio/amr"},
    // Video.
    {8, "AVI "sv, "video/x-msvideo"},  // RIFF
    {4, "ftypisom"sv, "video/mp4"},
    {4, "ftypiso2"sv, "video/mp4"},
    {4, "ftypmp41"sv, "video/mp4"},
    {4, "ftypmp42"sv, "video/mp4"},
    {4, "ftypMSNV"sv, "video/mp4"},
    {4, "ftypM4V "sv, "video/x-m4v"},
    {4, "ftypqt  "sv, "video/quicktime"},
    {0, "\x1a\x45\xdf\xa3"sv, "video/webm"},
    {0, "FLV\x01"sv, "video/x-flv"},
    {0, "\x00\x00\x01\xba"sv, "video/mpeg"},
    {0, "\x00\x00\x01\xb3"sv, "video/mpeg"},
    // Documents and binaries.
    {0, "%PDF-"sv, "application/pdf"},
    {0, "{\\rtf"sv, "application/rtf"},
    {0, "%!PS"sv, "application/postscript"},
    {0, "\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"sv, "application/x-ole-storage"},
    {0, "\x00" "asm"sv, "application/wasm"},
    {0, "\x7f" "ELF"sv, "application/x-executable"},
    {0, "SQLite format 3\x00"sv, "application/vnd.sqlite3"},
    // Scripts.
    {0, "#!"sv, "text/x-shellscript"},
};

// The length check runs first so substr stays in range; a body shorter than offset plus the
// signature length is simply no match.
bool MatchesAt(std::string_view body, size_t offset, std::string_view bytes) {
  return body.size() >= offset + bytes.size() && body.substr(offset, bytes.size()) == bytes;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only `s` is lowered, so `prefix` must already be lowercase, as every tag in kHtmlTags is. That
// is how "<!DOCTYPE html" matches "<!doctype html".
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (Lower(s[i]) != prefix[i]) return false;
  }
  return true;
}

// HTML and XML as the WHATWG MIME sniffing rules recognise them: after leading white space,
// one of these tags followed by a space or ">" (HTML), or "<?xml" (XML).
std::optional<std::string_view> SniffMarkup(std::string_view body) {
  size_t i = 0;
  while (i < body.size() &&
         (body[i] == ' ' || body[i] == '\t' || body[i] == '\n' || body[i] == '\r' ||
          body[i] == '\f')) {
    ++i;
  }
  // Leading white space has been skipped, so "  <!DOCTYPE html>" is checked from its "<".
  std::string_view rest = body.substr(i);
  constexpr std::string_view kHtmlTags[] = {
      "<!doctype html", "<html", "<head", "<script", "<iframe", "<h1", "<div", "<font",
      "<table", "<a", "<style", "<title", "<b", "<body", "<br", "<p", "<!--"};
  for (std::string_view tag : kHtmlTags) {
    // A tag counts only when a space or ">" follows it, so "<abbr>" does not match "<a", and
    // "<br>" fails "<b" but matches "<br". A body that ends right after a tag is not HTML.
    if (StartsWithNoCase(rest, tag) && rest.size() > tag.size() &&
        (rest[tag.size()] == ' ' || rest[tag.size()] == '>')) {
      return "text/html";
    }
  }
  // Unlike the HTML tags, the XML check is case-sensitive.
  if (rest.substr(0, 5) == "<?xml") return "text/xml";
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> SniffContentType(std::string_view body) {
  // Computed once per call rather than once per row.
  const bool riff = body.substr(0, 4) == "RIFF";
  for (const Magic& m : kMagic) {
    if (m.offset == 8 && !riff) continue;  // the offset-8 rows are RIFF subtypes
    // The first match wins, so row order matters: the "#!AMR" row comes before the general "#!"
    // row, which keeps an AMR file from being reported as a shell script.
    if (MatchesAt(body, m.offset, m.bytes)) return m.type;
  }
  return SniffMarkup(body);
}

std::string_view ContentTypeByExtension(std::string_view path) {
  size_t dot = path.rfind('.');
  // Without a dot the whole path is the extension. For "/a.b/c" the last dot gives "b/c", which no
  // row names.
  std::string_view ext = dot == std::string_view::npos ? path : path.substr(dot + 1);
  struct Row {
    std::string_view ext, type;
  };
  static constexpr Row kTable[] = {
      {"css", "text/css"},
      {"csv", "text/csv"},
      {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"bin", "application/octet-stream"},
      {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"},
      {"mp4", "video/mp4"},
  };
  for (const Row& row : kTable) {
    if (row.ext == ext) return row.type;
  }
  // Any extension the table does not name, including none at all, answers text/html. So "/",
  // "/a.b/c" and "/photo.png" all get text/html here.
  return "text/html";
}

std::string_view ContentTypeFor(std::string_view path, std::string_view body) {
  // The suffix test is case-sensitive, so "/icon.SVG" is sniffed like any other path.
  const bool svg = path.size() >= 4 && path.substr(path.size() - 4) == ".svg";
  if (!svg) {
    std::optional<std::string_view> sniffed = SniffContentType(body);
    // A sniffed "text/plain" is treated as no answer and falls through to the extension.
    if (sniffed && *sniffed != "text/plain") return *sniffed;
  }
  // Reached for ".svg" paths and for bodies the sniffer does not recognise, such as JavaScript or
  // CSS.
  return ContentTypeByExtension(path);
}

}  // namespace kelvra::assets
