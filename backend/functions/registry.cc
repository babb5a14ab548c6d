/*
 * Serves callable functions over HTTP and in-process. RegisterRoutes mounts one POST route for the
 * project. Serve takes the function name from the path, looks it up in handlers_, verifies the
 * Authorization header through the auth service, checks that the body is {"data": ...}, then
 * passes the caller's identity and the data to the handler. Every failure, including a thrown
 * exception, ends in SendError, which writes {"error":{...}} with the HTTP status looked up in
 * kStatuses. Call runs the same lookup with no HTTP, no auth and no catching. handlers_ is read
 * without a lock.
 */
#include "backend/functions/registry.h"

#include <iostream>
#include <utility>

namespace kelvra::functions {
namespace {

using nlohmann::json;

struct StatusName {
  std::string_view name;
  int http_status;
};
// Status names paired with their HTTP codes. "OK" is not listed, so a CallError carrying "OK" is
// sent as 500 INTERNAL like any other unlisted name.
constexpr StatusName kStatuses[] = {
    {"CANCELLED", 499},
    {"UNKNOWN", 500},
    {"INVALID_ARGUMENT", 400},
    {"DEADLINE_EXCEEDED", 504},
    {"NOT_FOUND", 404},
    {"ALREADY_EXISTS", 409},
    {"PERMISSION_DENIED", 403},
    {"RESOURCE_EXHAUSTED", 429},
    {"FAILED_PRECONDITION", 400},
    {"ABORTED", 409},
    {"OUT_OF_RANGE", 400},
    {"UNIMPLEMENTED", 501},
    {"INTERNAL", 500},
    {"UNAVAILABLE", 503},
    {"DATA_LOSS", 500},
    {"UNAUTHENTICATED", 401},
};

// A linear, exact, case-sensitive search: "NOT_FOUND" gives 404, but "not_found" gives nullopt.
std::optional<int> KnownHttpStatus(std::string_view status) {
  for (const StatusName& s : kStatuses) {
    if (s.name == status) return s.http_status;
  }
  return std::nullopt;
}

void SendError(httplib::Response& res, const CallError& error) {
  const std::optional<int> http_status = KnownHttpStatus(error.status);
  // A name the SDK does not know becomes "internal" there anyway; say so on the wire.
  json body = {{"status", http_status ? error.status : "INTERNAL"}, {"message", error.message}};
  // A null details value leaves the key out entirely, so the client sees no details field rather
  // than null.
  if (!error.details.is_null()) body["details"] = error.details;
  // Pairs with the name rewrite above: "BOGUS" becomes status 500 with "INTERNAL" in the body,
  // never 500 with "BOGUS".
  res.status = http_status.value_or(500);
  // The replace handler turns invalid UTF-8 in a message or result into U+FFFD instead of throwing
  // from dump. ensure_ascii is false, so valid non-ASCII text stays as raw UTF-8.
  res.set_content(json{{"error", body}}.dump(-1, ' ', false, json::error_handler_t::replace),
                  "application/json");
}

// Backslash-escapes every regex metacharacter so the project id matches literally. For example,
// "a.b" becomes "a\.b", which rejects "/axb/...".
std::string RegexEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (std::string_view(R"(\^$.|?*+()[]{})").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

int HttpStatusForCallStatus(std::string_view status) {
  return KnownHttpStatus(status).value_or(500);
}

void Registry::Register(std::string name, Handler handler) {
  // operator[] overwrites any earlier handler with the same name.
  handlers_[std::move(name)] = std::move(handler);
}

void Registry::RegisterRoutes(httplib::Server& server, const auth::AuthService& auth,
                              std::string project_id) {
  // Anchored on the project id so other services' three-segment paths (Firestore's
  // /google.firestore.v1.Firestore/Listen/channel, ...) never land here.
  const std::string pattern = "/" + RegexEscape(project_id) + "/([A-Za-z0-9_-]+)/([^/]+)";
  // Captures this and auth by reference, so both must outlive the server.
  server.Post(pattern, [this, &auth](const httplib::Request& req, httplib::Response& res) {
    try {
      Serve(req, res, auth);
    } catch (...) {
      SendError(res, {"INTERNAL", "internal error", nullptr});
    }
  });
}

void Registry::Serve(const httplib::Request& req, httplib::Response& res,
                     const auth::AuthService& auth) {
  // Group 1 (the region) is matched but ignored; group 2 is the function name.
  const std::string name = req.matches[2];
  // The name is resolved before the caller is checked, so an unknown name answers NOT_FOUND
  // whatever the token.
  const auto handler = handlers_.find(name);
  if (handler == handlers_.end()) {
    return SendError(res, {"NOT_FOUND", "no function named \"" + name + "\"", nullptr});
  }
  Result<std::optional<auth::Identity>> caller =
      auth.VerifyAuthorization(req.get_header_value("Authorization"));
  if (!caller.ok()) {
    // Any error other than PERMISSION_DENIED means verification could not run, so the client gets
    // a retryable 503 rather than a 401.
    if (caller.status().code() != StatusCode::kPermissionDenied) {
      std::cerr << "functions: " << caller.status().ToString() << "\n";
      return SendError(res, {"UNAVAILABLE", "could not check the caller, try again", nullptr});
    }
    return SendError(res, {"UNAUTHENTICATED", caller.status().message(), nullptr});
  }
  // Parsing without exceptions yields a discarded value for bad JSON, which fails is_object. "[1]"
  // fails there too, and {"date":1} fails on the key. {"data":null} passes.
  const json body = json::parse(req.body, nullptr, false);
  if (!body.is_object() || !body.contains("data")) {
    return SendError(res,
                     {"INVALID_ARGUMENT", "the body must be a JSON object with \"data\"", nullptr});
  }
  CallResult result;
  try {
    // An ok result may hold nullopt, so signed-out callers reach the handler with an empty caller.
    result = handler->second(CallContext{*std::move(caller)}, body["data"]);
  } catch (const std::exception& e) {
    // Only the log gets the exception text; the client always receives the fixed "internal error".
    std::cerr << "functions: " << name << " threw: " << e.what() << "\n";
    return SendError(res, {"INTERNAL", "internal error", nullptr});
  } catch (...) {
    std::cerr << "functions: " << name << " threw\n";
    return SendError(res, {"INTERNAL", "internal error", nullptr});
  }
  // A handler's own CallError takes the same status-table path as the registry's errors.
  if (const CallError* error = std::get_if<CallError>(&result)) return SendError(res, *error);
  res.status = 200;
  res.set_content(
      json{{"result", std::get<json>(result)}}.dump(-1, ' ', false, json::error_handler_t::replace),
      "application/json");
}

// Unlike Serve, Call does no auth check and lets a handler's exception propagate to the caller.
CallResult Registry::Call(std::string_view name, const CallContext& context, const json& data) {
  const auto handler = handlers_.find(name);
  if (handler == handlers_.end()) {
    return CallError{"NOT_FOUND", "no function named \"" + std::string(name) + "\"", nullptr};
  }
  return handler->second(context, data);
}

void RegisterBuiltins(Registry& registry) {
  registry.Register("echo", [](const CallContext& context, const json& data) -> CallResult {
    // uid is JSON null when the caller is signed out.
    return json{{"data", data}, {"uid", context.caller ? json(context.caller->uid) : json()}};
  });
}

}  // namespace kelvra::functions
