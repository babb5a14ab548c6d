// HTTP for the update service: GET with headers, the body delivered in pieces as it arrives.
// The libcurl implementation is the one the shell uses; tests run it against a local server.
#ifndef KELVRA_SHELL_UPDATE_HTTP_CLIENT_H_
#define KELVRA_SHELL_UPDATE_HTTP_CLIENT_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/status.h"

namespace kelvra::update {

struct HttpAnswer {
  long status = 0;
  std::string reason;                       // "Not Found"; empty when the server sent none
  std::optional<long long> content_length;  // from Content-Length, when a number
};

using Headers = std::vector<std::pair<std::string, std::string>>;
// Called with each piece of the body, at most 16,384 bytes, and the answer's head.
using PieceHandler = std::function<void(std::string_view piece, const HttpAnswer& head)>;

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Unavailable when the request could not be made or stalled (the message says why);
  // otherwise the answer, whatever its status.
  virtual Result<HttpAnswer> Get(const std::string& url, const Headers& headers,
                                 const PieceHandler& on_piece) = 0;
};

struct HttpTimeouts {
  long connect_seconds = 15;  // to open the connection
  long stall_seconds = 30;    // with no byte received, the transfer is given up
};

// libcurl: answers decoded (gzip, deflate), redirects followed.
std::unique_ptr<HttpClient> NewCurlHttpClient(HttpTimeouts timeouts = {});

}  // namespace kelvra::update

#endif  // KELVRA_SHELL_UPDATE_HTTP_CLIENT_H_
