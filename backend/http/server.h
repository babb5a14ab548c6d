// The local backend's HTTP server: one port for every service, told apart by path. Adds the
// CORS headers every service needs, answers preflights, and logs one line per request (method,
// path without its query, status, time) — never bodies, queries or headers, which carry
// tokens and document contents.
#ifndef KELVRA_BACKEND_HTTP_SERVER_H_
#define KELVRA_BACKEND_HTTP_SERVER_H_

#include <httplib.h>

#include <string>
#include <string_view>

#include "common/status.h"

namespace kelvra::http {

struct ServerOptions {
  std::string host = "127.0.0.1";  // loopback only unless widened on purpose
  int port = 8787;
  // Listen back channels hold a thread each for as long as a client stays connected.
  size_t threads = 512;
  size_t max_body_bytes = 32u << 20;
};

// Origins allowed to call the backend from a browser: the app's own (kelvra://localhost,
// https://kelvra.localhost) and pages served from loopback over HTTP (tests, stand-ins).
bool IsAllowedOrigin(std::string_view origin);

class Server {
 public:
  explicit Server(ServerOptions options);
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Services register their routes here before Run.
  httplib::Server& routes() { return server_; }

  // Binds; fails when the address is taken. Then Run serves until Stop.
  Status Bind();
  void Run();
  // Thread-safe; Run returns once open requests have ended.
  void Stop();
  int port() const { return port_; }

 private:
  ServerOptions options_;
  httplib::Server server_;
  int port_ = 0;
};

// A JSON error answer in Google's shape: {"error":{"code":N,"message":M,"status":S}}.
void SendError(httplib::Response& res, int http_status, std::string_view grpc_status,
               std::string_view message);

// The gRPC status name and HTTP status for a Status kind.
std::string_view GrpcStatusName(StatusCode code);
int HttpStatusFor(StatusCode code);

}  // namespace kelvra::http

#endif  // KELVRA_BACKEND_HTTP_SERVER_H_
