/*
 * Configures the single httplib server: pool size, body limit, timeouts, a pre-routing hook, error
 * and exception handlers, and a per-request log line. The hook drops Accept-Encoding, adds CORS
 * headers for allowed origins and answers every OPTIONS with 204 before routing. The error and
 * exception handlers rewrite httplib's own failures into the {"error":{code,message,status}} shape
 * that SendError writes. Call order is constructor, route registration through routes(), Bind,
 * Run, and Stop from another thread. GrpcStatusName and HttpStatusFor map a StatusCode to the two
 * values that shape needs.
 */
#include "backend/http/server.h"

#include <chrono>
#include <iostream>
#include <mutex>

#include <nlohmann/json.hpp>

namespace kelvra::http {
namespace {

// substr clamps to the string's length, so a prefix longer than s simply compares unequal.
bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// "http://127.0.0.1:1234", "http://localhost", "http://[::1]:80": loopback over HTTP.
bool IsLoopbackHttp(std::string_view origin) {
  for (std::string_view host : {"http://127.0.0.1", "http://localhost", "http://[::1]"}) {
    if (!StartsWith(origin, host)) continue;
    std::string_view rest = origin.substr(host.size());
    if (rest.empty()) return true;
    if (rest[0] != ':' || rest.size() == 1 || rest.size() > 6) return false;
    for (char c : rest.substr(1)) {
      if (c < '0' || c > '9') return false;
    }
    return true;
  }
  return false;
}

}  // namespace

bool IsAllowedOrigin(std::string_view origin) {
  // Exact matches only: a trailing slash or added port on the app origins is rejected.
  return origin == "kelvra://localhost" || origin == "https://kelvra.localhost" ||
         IsLoopbackHttp(origin);
}

Server::Server(ServerOptions options) : options_(std::move(options)) {
  const size_t threads = options_.threads;
  // httplib calls this factory to build its task queue, so at most threads connections are served
  // at once.
  server_.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  // Larger bodies get a 413 from httplib, which the error handler below turns into JSON.
  server_.set_payload_max_length(options_.max_body_bytes);
  server_.set_keep_alive_max_count(1000);
  server_.set_read_timeout(60, 0);
  server_.set_write_timeout(60, 0);

  // CORS for every answer. Firestore's channel uses credentials, so the origin is echoed
  // (never "*") with Allow-Credentials.
  server_.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    // Every client is on this machine: compressing answers only costs time (milliseconds on a
    // large query's answer). The server owns the request object, so dropping it is safe.
    const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
    // A disallowed or absent Origin gets no CORS headers, so a browser withholds the answer from
    // the page.
    const std::string origin = req.get_header_value("Origin");
    if (!origin.empty() && IsAllowedOrigin(origin)) {
      res.set_header("Access-Control-Allow-Origin", origin);
      res.set_header("Access-Control-Allow-Credentials", "true");
      // Without this header, browser script could not read X-HTTP-Session-Id from a cross-origin
      // answer.
      res.set_header("Access-Control-Expose-Headers", "X-HTTP-Session-Id");
      // The answer differs by Origin, so caches must not reuse it for another origin.
      res.set_header("Vary", "Origin");
    }
    // Preflights are answered for any path and skip routing. A disallowed origin gets no
    // Allow-Origin header, so its preflight still fails in the browser.
    if (req.method == "OPTIONS") {
      res.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS");
      const std::string asked = req.get_header_value("Access-Control-Request-Headers");
      // Echoes whatever headers were asked for, because every allowed origin may send any header.
      if (!asked.empty()) res.set_header("Access-Control-Allow-Headers", asked);
      res.set_header("Access-Control-Max-Age", "3600");
      res.status = 204;
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  // Answers httplib gives on its own (no route, body over the limit, unreadable request) get
  // the same JSON shape as the services' errors, saying what went wrong.
  server_.set_error_handler(
      [max_body = options_.max_body_bytes](const httplib::Request&, httplib::Response& res) {
        // A route that already wrote its own error body keeps it; only empty httplib answers are
        // rewritten.
        if (!res.body.empty()) return;
        if (res.status == 404) return SendError(res, 404, "NOT_FOUND", "no such endpoint");
        // max_body >> 20 gives whole MiB, rounding down: the default 32u << 20 prints "32".
        if (res.status == 413) {
          return SendError(
              res, 413, "INVALID_ARGUMENT",
              "the request body is larger than " + std::to_string(max_body >> 20) + " MiB");
        }
        // Any other error status keeps its code, with a generic INVALID_ARGUMENT body.
        SendError(res, res.status, "INVALID_ARGUMENT", "the request could not be handled");
      });
  server_.set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        SendError(res, 500, "INTERNAL", "internal error");
      });

  // The log line is written from pool threads, so a shared static mutex keeps lines from
  // interleaving.
  server_.set_logger([](const httplib::Request& req, const httplib::Response& res) {
    static std::mutex mu;
    std::lock_guard lock(mu);
    std::clog << req.method << " " << req.path << " " << res.status << "\n";
  });
}

Status Server::Bind() {
  if (options_.port == 0) {
    // Port 0 asks the OS for a free port. The chosen port, or a non-positive value on failure, is
    // stored for port().
    port_ = server_.bind_to_any_port(options_.host);
    if (port_ <= 0) return Status::Unavailable("cannot bind " + options_.host);
  } else {
    if (!server_.bind_to_port(options_.host, options_.port)) {
      return Status::Unavailable("cannot bind " + options_.host + ":" +
                                 std::to_string(options_.port));
    }
    port_ = options_.port;
  }
  return Status::Ok();
}

// Blocks until Stop and needs a successful Bind first.
void Server::Run() { server_.listen_after_bind(); }

void Server::Stop() { server_.stop(); }

void SendError(httplib::Response& res, int http_status, std::string_view grpc_status,
               std::string_view message) {
  nlohmann::json body = {
      {"error", {{"code", http_status}, {"message", message}, {"status", grpc_status}}}};
  res.status = http_status;
  res.set_content(body.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace),
                  "application/json; charset=utf-8");
}

std::string_view GrpcStatusName(StatusCode code) {
  switch (code) {
    case StatusCode::kOk: return "OK";
    case StatusCode::kInvalidArgument: return "INVALID_ARGUMENT";
    case StatusCode::kNotFound: return "NOT_FOUND";
    case StatusCode::kAlreadyExists: return "ALREADY_EXISTS";
    case StatusCode::kPermissionDenied: return "PERMISSION_DENIED";
    case StatusCode::kFailedPrecondition: return "FAILED_PRECONDITION";
    case StatusCode::kAborted: return "ABORTED";
    case StatusCode::kUnavailable: return "UNAVAILABLE";
    // kIo has no gRPC counterpart and is reported as INTERNAL.
    case StatusCode::kInternal:
    case StatusCode::kIo: return "INTERNAL";
    case StatusCode::kUnauthenticated: return "UNAUTHENTICATED";
    case StatusCode::kResourceExhausted: return "RESOURCE_EXHAUSTED";
  }
  // Codes not listed in the switch reach this fallback; HttpStatusFor pairs them with 500.
  return "UNKNOWN";
}

int HttpStatusFor(StatusCode code) {
  switch (code) {
    case StatusCode::kOk: return 200;
    case StatusCode::kInvalidArgument: return 400;
    case StatusCode::kNotFound: return 404;
    case StatusCode::kAlreadyExists: return 409;
    case StatusCode::kPermissionDenied: return 403;
    case StatusCode::kFailedPrecondition: return 400;
    case StatusCode::kAborted: return 409;
    case StatusCode::kUnavailable: return 503;
    case StatusCode::kInternal:
    case StatusCode::kIo: return 500;
    case StatusCode::kUnauthenticated: return 401;
    case StatusCode::kResourceExhausted: return 429;
  }
  return 500;
}

}  // namespace kelvra::http
