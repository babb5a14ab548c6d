/*
 * Exposes the document store over Firestore's wire protocols: two WebChannel endpoints for the
 * streaming Listen and Write calls, and one REST route for batchGet, commit and runQuery. Each
 * stream and each unary request first turns its Authorization header into a rules::Caller. Streams
 * with a bad header get a RefusedStream, and unary requests get an error response. Writes from
 * both paths go through Commit, which hands the store a callback into the policy's write check.
 * Reads are checked against the policy per query and per returned document. Client JSON is decoded
 * inside Decoding, so wrong field types become InvalidArgument.
 */
#include "backend/firestore/service.h"

#include <regex>

#include "backend/firestore/listen_stream.h"
#include "backend/http/server.h"
#include "backend/store/path.h"
#include "backend/store/value_json.h"
#include "common/crypto.h"

namespace kelvra::firestore {
namespace {

using Json = nlohmann::json;

// Runs a decoder over client JSON. The codec reads fields with typed accessors, which throw on
// a value of the wrong JSON type: that is a malformed request, not a server failure.
template <typename Decode>
auto Decoding(Decode&& decode) -> decltype(decode()) {
  try {
    return decode();
  } catch (const Json::exception&) {
    return Status::InvalidArgument("the request has a field of the wrong type");
  }
}

// The Write protocol on one channel: a handshake answered with a stream token, then each
// batch of writes committed atomically and answered in order.
class WriteStream : public StreamHandler {
 public:
  WriteStream(FirestoreService& service, rules::Caller caller)
      : service_(service), caller_(std::move(caller)) {}

  void OnMessage(Channel& channel, const Json& message) override {
    // Once failed_ is set, later messages on this channel are ignored, new handshakes included.
    if (failed_) return;  // the client ends a stream after an error
    if (!message.contains("writes")) {
      // A message without writes is taken as the handshake, answered with the channel id and a
      // fresh token.
      channel.Send(Json{{"streamId", channel.id()}, {"streamToken", NextToken()}});
      return;
    }
    const Json& writes = message["writes"];
    if (!writes.is_array()) return Fail(channel, Status::InvalidArgument("writes must be an array"));
    if (writes.empty()) return;  // the idle teardown's empty batch needs no answer
    std::vector<store::Write> batch;
    // One undecodable write fails the stream before anything in the batch is committed.
    for (const Json& w : writes) {
      auto write = Decoding([&] { return DecodeWrite(service_.names(), w); });
      if (!write.ok()) return Fail(channel, write.status());
      batch.push_back(std::move(*write));
    }
    auto committed = service_.Commit(caller_, batch);
    if (!committed.ok()) return Fail(channel, committed.status());
    Json results = Json::array();
    for (const auto& r : committed->write_results) results.push_back(EncodeWriteResult(r));
    // Each committed batch is answered with the next token, the write results in request order,
    // and the commit time.
    channel.Send(Json{{"streamToken", NextToken()},
                      {"writeResults", results},
                      {"commitTime", store::FormatTimestamp(committed->commit_time)}});
  }

 private:
  void Fail(Channel& channel, const Status& status) {
    failed_ = true;
    channel.SendError(http::GrpcStatusName(status.code()), status.message());
  }
  // Tokens count up per stream from 1: the first is the Base64 of w1, then w2, and so on.
  std::string NextToken() { return Base64Encode("w" + std::to_string(++token_)); }

  FirestoreService& service_;
  const rules::Caller caller_;
  uint64_t token_ = 0;
  bool failed_ = false;
};

// A stream whose handshake carried a bad token: it tells the client so and does nothing else.
class RefusedStream : public StreamHandler {
 public:
  explicit RefusedStream(Status status) : status_(std::move(status)) {}
  void OnMessage(Channel& channel, const Json&) override {
    // Only the first message gets the error; later ones are ignored.
    if (told_) return;
    told_ = true;
    channel.SendError("UNAUTHENTICATED", status_.message());
  }

 private:
  Status status_;
  bool told_ = false;
};

void SendJson(httplib::Response& res, const Json& body) {
  // The charset is declared even though AsciiJson leaves only ASCII in the text.
  res.set_content(AsciiJson(body), "application/json; charset=utf-8");
}

void SendStatus(httplib::Response& res, const Status& status) {
  // The HTTP status and the gRPC status name are both derived from the one status code.
  http::SendError(res, http::HttpStatusFor(status.code()), http::GrpcStatusName(status.code()),
                  status.message());
}

}  // namespace

FirestoreService::FirestoreService(store::Store& store, const auth::AuthService& auth,
                                   const rules::Policy& policy, std::string project_id)
    : store_(store), auth_(auth), policy_(policy), names_(std::move(project_id)) {
  // The listen flag picks the handler type, so both endpoints share the same identification step.
  auto factory_for = [this](bool listen) {
    return [this, listen](const std::map<std::string, std::string>& headers)
               -> std::unique_ptr<StreamHandler> {
      auto it = headers.find("Authorization");
      // A missing Authorization header is passed to Identify as empty text.
      auto caller = Identify(it == headers.end() ? "" : it->second);
      // A failed identification does not close the channel; the refused handler answers the first
      // message with UNAUTHENTICATED.
      if (!caller.ok()) return std::make_unique<RefusedStream>(caller.status());
      if (listen) return std::make_unique<ListenStream>(*this, std::move(*caller));
      return std::make_unique<WriteStream>(*this, std::move(*caller));
    };
  };
  listen_ = std::make_unique<WebChannelEndpoint>("/google.firestore.v1.Firestore/Listen/channel",
                                                 factory_for(true));
  write_ = std::make_unique<WebChannelEndpoint>("/google.firestore.v1.Firestore/Write/channel",
                                                factory_for(false));
}

FirestoreService::~FirestoreService() { CloseAll(); }

void FirestoreService::CloseAll() {
  listen_->CloseAll();
  write_->CloseAll();
}

Result<rules::Caller> FirestoreService::Identify(std::string_view authorization) const {
  auto identity = auth_.VerifyAuthorization(authorization);
  // Any verification failure becomes Unauthenticated, keeping only its message.
  if (!identity.ok()) return Status::Unauthenticated(identity.status().message());
  return rules::Caller(std::move(*identity));
}

Result<store::CommitResult> FirestoreService::Commit(const rules::Caller& caller,
                                                     const std::vector<store::Write>& writes) {
  // The callback captures caller by reference, so it is valid only during this Commit call.
  return store_.Commit(writes, [&](const store::Write& write, const store::Change& change,
                                   const store::Store::Reader& read) {
    return policy_.CheckWrite(caller, write, change, read);
  });
}

void FirestoreService::RegisterRoutes(httplib::Server& server) {
  listen_->RegisterRoutes(server);
  write_->RegisterRoutes(server);
  // matches[1] captures the optional document path before the colon, and matches[2] the method
  // name. Example: .../documents/users/u1:runQuery gives /users/u1 and runQuery.
  server.Post(R"(/v1/projects/[^/]+/databases/[^/]+/documents(/.*)?:(batchGet|commit|runQuery))",
              [this](const httplib::Request& req, httplib::Response& res) { HandleUnary(req, res); });
}

void FirestoreService::HandleUnary(const httplib::Request& req, httplib::Response& res) {
  auto caller = Identify(req.get_header_value("Authorization"));
  if (!caller.ok()) return SendStatus(res, caller.status());
  const std::string method = req.matches[2];
  // Without exceptions, bad JSON yields a discarded value, which the next line checks.
  Json body = Json::parse(req.body, nullptr, /*allow_exceptions=*/false);
  if (body.is_discarded() || !body.is_object()) {
    return SendStatus(res, Status::InvalidArgument("the request body is not a JSON object"));
  }
  // The URL names the database too; it must be this one.
  const std::string prefix = "/v1/" + names_.documents();
  // The route accepts any project and database, so this prefix test is what limits requests to
  // this one. Example: with project p, paths must start with
  // /v1/projects/p/databases/(default)/documents.
  if (req.path.substr(0, prefix.size()) != prefix) {
    return SendStatus(res, Status::NotFound("no such database"));
  }

  if (method == "batchGet") {
    const Json& names = body.value("documents", Json::array());
    if (!names.is_array()) return SendStatus(res, Status::InvalidArgument("documents must be an array"));
    std::vector<std::string> paths;
    for (const Json& n : names) {
      auto path = n.is_string() ? names_.DocumentPath(n.get<std::string>())
                                : Result<std::string>(Status::InvalidArgument("a name must be text"));
      if (!path.ok()) return SendStatus(res, path.status());
      paths.push_back(std::move(*path));
    }
    // The loop below pairs each result with paths[i] by index.
    auto docs = store_.GetAll(paths);
    if (!docs.ok()) return SendStatus(res, docs.status());
    // One read time is stamped on every entry of the reply.
    const std::string read_time = store::FormatTimestamp(store_.ReadTime());
    Json out = Json::array();
    for (size_t i = 0; i < paths.size(); ++i) {
      const auto& doc = (*docs)[i];
      // One denied document fails the whole batchGet, not just its own entry.
      Status allowed = policy_.CheckRead(*caller, paths[i], doc ? &*doc : nullptr, nullptr);
      if (!allowed.ok()) return SendStatus(res, allowed);
      // Found and missing entries keep the request's order.
      if (doc) out.push_back(Json{{"found", EncodeDocument(names_, *doc)}, {"readTime", read_time}});
      else out.push_back(Json{{"missing", names_.DocumentName(paths[i])}, {"readTime", read_time}});
    }
    return SendJson(res, out);
  }

  if (method == "commit") {
    const Json& writes = body.value("writes", Json::array());
    if (!writes.is_array()) return SendStatus(res, Status::InvalidArgument("writes must be an array"));
    std::vector<store::Write> batch;
    for (const Json& w : writes) {
      auto write = Decoding([&] { return DecodeWrite(names_, w); });
      if (!write.ok()) return SendStatus(res, write.status());
      batch.push_back(std::move(*write));
    }
    auto committed = Commit(*caller, batch);
    if (!committed.ok()) return SendStatus(res, committed.status());
    Json results = Json::array();
    for (const auto& r : committed->write_results) results.push_back(EncodeWriteResult(r));
    return SendJson(res, Json{{"writeResults", results},
                              {"commitTime", store::FormatTimestamp(committed->commit_time)}});
  }

  // runQuery: the parent is the URL's path before the method.
  std::string parent = names_.documents() + std::string(req.matches[1]);
  // The parent is the documents root plus matches[1]. Example: /users/u1 gives
  // .../documents/users/u1, and an empty capture gives the root itself.
  auto query =
      Decoding([&] { return DecodeQuery(names_, parent, body.value("structuredQuery", Json())); });
  if (!query.ok()) return SendStatus(res, query.status());
  // As in listening, the query is checked once and then each document, and one denial fails the
  // whole request.
  if (Status s = policy_.CheckQuery(*caller, *query); !s.ok()) return SendStatus(res, s);
  auto docs = store_.RunQuery(*query);
  if (!docs.ok()) return SendStatus(res, docs.status());
  const std::string read_time = store::FormatTimestamp(store_.ReadTime());
  Json out = Json::array();
  for (const auto& doc : *docs) {
    Status allowed = policy_.CheckRead(*caller, doc.path, &doc, &*query);
    if (!allowed.ok()) return SendStatus(res, allowed);
    out.push_back(Json{{"document", EncodeDocument(names_, doc)}, {"readTime", read_time}});
  }
  // An empty result still returns one element carrying only the read time, so the client receives
  // a read time.
  if (out.empty()) out.push_back(Json{{"readTime", read_time}});
  SendJson(res, out);
}

}  // namespace kelvra::firestore
