/*
 * Maps a web-view address to an asset. HandleAppRequest cuts off the query and fragment, strips
 * the scheme root and percent-decodes with PercentDecodeUtf8. It then turns each candidate path
 * into a key with AssetKeyFor and returns the first asset the table has, decompressed. Decoding
 * ends in RepairUtf8, so the path passed on is always well-formed UTF-8.
 */
#include "shell/assets/app_request.h"

#include "shell/assets/content_type.h"

namespace kelvra::assets {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Copies `bytes` keeping well-formed UTF-8 and putting one U+FFFD for each maximal
// ill-formed subpart (the Unicode recommendation).
std::string RepairUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    size_t need = 0;
    // lo and hi narrow the second byte. This rejects overlong forms after E0 and F0, surrogates
    // after ED, and code points above U+10FFFF after F4.
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      // C0, C1 and F5 to FF never start a sequence, and neither does a lone continuation byte;
      // each becomes one U+FFFD.
      out += kReplacement;
      ++i;
      continue;
    }
    size_t j = 1;
    for (; j <= need && i + j < bytes.size(); ++j) {
      const auto c = static_cast<unsigned char>(bytes[i + j]);
      const unsigned char min = j == 1 ? lo : 0x80, max = j == 1 ? hi : 0xBF;
      if (c < min || c > max) break;
    }
    if (j == need + 1) {
      out.append(bytes.substr(i, need + 1));
    } else {
      out += kReplacement;
    }
    // Advancing by j, not need + 1, re-reads the byte that broke the sequence as a new start. So
    // %ED%A0%80 gives three U+FFFD, while %E2%82 gives one.
    i += j;
  }
  return out;
}

}  // namespace

std::string PercentDecodeUtf8(std::string_view raw) {
  std::string bytes;
  bytes.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    // The check i + 2 < size keeps both hex digits in range; "%4" at the end is copied as written.
    if (raw[i] == '%' && i + 2 < raw.size() && HexValue(raw[i + 1]) >= 0 &&
        HexValue(raw[i + 2]) >= 0) {
      bytes += static_cast<char>(HexValue(raw[i + 1]) * 16 + HexValue(raw[i + 2]));
      i += 2;
    } else {
      bytes += raw[i];
    }
  }
  return RepairUtf8(bytes);
}

std::string AssetKeyFor(std::string_view path) {
  std::string key;
  key.reserve(path.size() + 1);
  size_t start = 0;
  // The <= lets the part after the last separator through; start then passes size and the loop
  // ends. For example, "//svg//./add.svg" gives "/svg/add.svg".
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") {
      key += '/';
      key += part;
    }
    start = end + 1;
  }
  return key.empty() ? "/" : key;
}

Result<AppResponse> HandleAppRequest(std::string_view address, const AssetTable& table,
                                     const AppOrigin& app, std::ostream& diagnostics) {
  address = address.substr(0, address.find_first_of("?#"));
  std::string_view raw;
  // An address outside the scheme root leaves raw empty, so it is answered with index.html.
  if (address.substr(0, app.scheme_root.size()) == app.scheme_root) {
    raw = address.substr(app.scheme_root.size());
  }
  if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
  std::string decoded = PercentDecodeUtf8(raw);
  // decoded begins with "/", which substr(1) drops: "/Shop" becomes "Shop".
  std::string path = decoded.empty() ? "index.html" : decoded.substr(1);

  const std::string candidates[] = {path, path + ".html", path + "/index.html", "index.html"};
  const AssetEntry* found = nullptr;
  for (size_t i = 0; i < std::size(candidates) && found == nullptr; ++i) {
    found = table.Find(AssetKeyFor(candidates[i]));
    // Only the miss of the exact path is logged, once per request.
    if (found == nullptr && i == 0) {
      diagnostics << "Asset `" << path << "` not found; fallback to " << path << ".html\n";
    }
  }
  if (found == nullptr) return Status::NotFound("the asset table has no start document");

  std::optional<std::string> body = table.Decompress(*found);
  if (!body) return Status::Internal("corrupt asset " + std::string(found->key));

  AppResponse response;
  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(app.origin));
  // The type comes from the requested path, so a missing "svg/missing.svg" served as index.html is
  // still labelled image/svg+xml.
  response.headers.emplace_back("Content-Type", std::string(ContentTypeFor(path, *body)));
  response.body = std::move(*body);
  return response;
}

}  // namespace kelvra::assets
