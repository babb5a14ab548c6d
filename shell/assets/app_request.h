// The app scheme's request handler: turns an address the web view asks for into an answer
// from the asset table. Portable and pure apart from one diagnostic line per fallback.
#ifndef KELVRA_SHELL_ASSETS_APP_REQUEST_H_
#define KELVRA_SHELL_ASSETS_APP_REQUEST_H_

#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/status.h"
#include "shell/assets/asset_table.h"

namespace kelvra::assets {

struct AppOrigin {
  std::string_view scheme_root;  // "kelvra://localhost": addresses begin with it
  std::string_view origin;       // the page's origin, sent as Access-Control-Allow-Origin
};

struct AppResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // name, value
  std::string body;
};

// Answers any request (method and headers do not matter) with status 200 and the file for
// the address's path, falling back to "<path>.html", "<path>/index.html" and finally the
// start document "/index.html", so client routes load the client. The first fallback writes
// one line to `diagnostics`. Fails with NotFound only when the table has no start document.
// Thread-safe.
Result<AppResponse> HandleAppRequest(std::string_view address, const AssetTable& table,
                                     const AppOrigin& app, std::ostream& diagnostics);

// Percent-decodes `raw`; byte sequences that are not UTF-8 become U+FFFD. Escapes that are
// not "%" and two hex digits stay as written.
std::string PercentDecodeUtf8(std::string_view raw);

// The asset key for a path: leading "/", split at "/" and "\", empty and "." parts dropped.
// ".." parts stay, so such a key never names a file.
std::string AssetKeyFor(std::string_view path);

}  // namespace kelvra::assets

#endif  // KELVRA_SHELL_ASSETS_APP_REQUEST_H_
