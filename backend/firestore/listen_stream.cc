/*
 * Serves one Listen channel. Client messages add or remove targets, and store commits, delivered
 * through a subscription, re-evaluate the targets they touch. Each target remembers which
 * documents it sent and at which update time, so SendDelta sends only new, changed and vanished
 * documents. For a new target the client sees ADD, its documents, CURRENT with a resume token, and
 * then a global snapshot whose read time never decreases. mu_ serialises client messages and
 * commit deliveries, and the shared Guard lets a closing stream detach from deliveries already
 * under way.
 */
#include "backend/firestore/listen_stream.h"

#include "backend/firestore/service.h"
#include "backend/http/server.h"
#include "backend/store/path.h"
#include "common/crypto.h"

namespace kelvra::firestore {
namespace {

using Json = nlohmann::json;

// gRPC's numeric codes, which per-target causes carry.
int GrpcCode(StatusCode code) {
  switch (code) {
    case StatusCode::kInvalidArgument: return 3;
    case StatusCode::kNotFound: return 5;
    case StatusCode::kAlreadyExists: return 6;
    case StatusCode::kPermissionDenied: return 7;
    case StatusCode::kResourceExhausted: return 8;
    case StatusCode::kFailedPrecondition: return 9;
    case StatusCode::kAborted: return 10;
    case StatusCode::kUnavailable: return 14;
    case StatusCode::kUnauthenticated: return 16;
    // Unlisted codes map to 13, gRPC's INTERNAL.
    default: return 13;
  }
}

// Resume tokens only need to be opaque: the stream always resends a target in full.
std::string ResumeToken(store::Timestamp t) {
  // Example: seconds 12 and nanos 5 give the Base64 of the text 12.5.
  return Base64Encode(std::to_string(t.seconds) + "." + std::to_string(t.nanos));
}

}  // namespace

ListenStream::ListenStream(FirestoreService& service, rules::Caller caller)
    : service_(service), caller_(std::move(caller)), guard_(std::make_shared<Guard>()) {
  // The guard points at the stream before the subscription exists, so even the first delivery
  // finds it.
  guard_->stream = this;
  // The listener captures the shared guard rather than this, so the store's copy stays valid after
  // the stream is destroyed.
  subscription_ = service_.store().Subscribe([guard = guard_](const store::ChangeBatch& batch) {
    std::lock_guard lock(guard->mu);
    if (guard->stream) guard->stream->OnCommit(batch);
  });
}

ListenStream::~ListenStream() { OnClose(); }

void ListenStream::OnClose() {
  uint64_t subscription;
  {
    std::lock_guard lock(mu_);
    // Idempotent: closed_ is set under mu_, so only the first call, whether from the channel or
    // from the destructor, unsubscribes.
    if (closed_) return;
    closed_ = true;
    subscription = subscription_;
  }
  service_.store().Unsubscribe(subscription);
  // mu_ is released before this point because a delivery locks guard->mu and then mu_ inside
  // OnCommit; holding mu_ here would invert that order and could deadlock. Once stream is null,
  // later deliveries do nothing.
  std::lock_guard lock(guard_->mu);  // waits for a delivery under way
  guard_->stream = nullptr;
}

void ListenStream::OnMessage(Channel& channel, const Json& message) {
  std::lock_guard lock(mu_);
  // channel_ is refreshed on every message, so commits are sent on the channel of the latest
  // message.
  channel_ = &channel;
  if (closed_) return;
  if (message.contains("addTarget")) {
    Add(message["addTarget"]);
  } else if (message.contains("removeTarget")) {
    // A non-integer removeTarget is ignored.
    if (message["removeTarget"].is_number_integer()) Remove(message["removeTarget"].get<int>());
  }
}

void ListenStream::SendTargetChange(const char* type, int target_id, const Json& cause) {
  Json change = {{"targetChangeType", type}, {"targetIds", Json::array({target_id})}};
  if (!cause.is_null()) change["cause"] = cause;
  // Only CURRENT carries a resume token, taken from the store's read time at that moment.
  if (std::string_view(type) == "CURRENT") {
    change["resumeToken"] = ResumeToken(service_.store().ReadTime());
  }
  channel_->Send(Json{{"targetChange", change}});
}

void ListenStream::SendGlobalSnapshot() {
  // Snapshots reach the application only with a global read time, which never goes back.
  store::Timestamp now = service_.store().ReadTime();
  // Example: if the last snapshot was at 10s and the store now reports 9s, 10s is sent again.
  if (now < last_read_time_) now = last_read_time_;
  last_read_time_ = now;
  channel_->Send(Json{{"targetChange",
                       {{"readTime", store::FormatTimestamp(now)}, {"resumeToken", ResumeToken(now)}}}});
}

void ListenStream::Refuse(int target_id, const Status& status) {
  SendTargetChange("REMOVE", target_id,
                   Json{{"code", GrpcCode(status.code())}, {"message", status.message()}});
  // Erasing also covers targets that were never stored, as with refusals from Add.
  targets_.erase(target_id);
}

Result<std::vector<store::Document>> ListenStream::Evaluate(const Target& target) {
  std::vector<store::Document> docs;
  if (target.document) {
    auto doc = service_.store().Get(*target.document);
    if (!doc.ok()) return doc.status();
    // A missing document is checked with a null document pointer, so a denied read of an absent
    // document still refuses the target.
    Status allowed = service_.policy().CheckRead(caller_, *target.document,
                                                 doc->has_value() ? &**doc : nullptr, nullptr);
    if (!allowed.ok()) return allowed;
    if (doc->has_value()) docs.push_back(std::move(**doc));
    return docs;
  }
  // The query as a whole is checked first, then each returned document; one denied document
  // refuses the whole target.
  if (Status s = service_.policy().CheckQuery(caller_, target.query); !s.ok()) return s;
  auto found = service_.store().RunQuery(target.query);
  if (!found.ok()) return found.status();
  for (const auto& doc : *found) {
    Status allowed = service_.policy().CheckRead(caller_, doc.path, &doc, &target.query);
    if (!allowed.ok()) return allowed;
  }
  return std::move(*found);
}

bool ListenStream::SendDelta(Target& target, const std::vector<store::Document>& now) {
  const Names& names = service_.names();
  bool sent = false;
  std::map<std::string, store::Timestamp> next;
  for (const auto& doc : now) {
    next[doc.path] = doc.update_time;
    auto it = target.results.find(doc.path);
    // A document with the same path and the same update time as last sent is skipped.
    if (it != target.results.end() && it->second == doc.update_time) continue;
    channel_->Send(Json{{"documentChange",
                         {{"document", EncodeDocument(names, doc)},
                          {"targetIds", Json::array({target.id})}}}});
    sent = true;
  }
  // Paths sent before but absent now become documentRemove when the document still exists and
  // documentDelete when it is gone or cannot be read.
  for (const auto& [path, time] : target.results) {
    if (next.count(path)) continue;
    auto still = service_.store().Get(path);
    const bool exists = still.ok() && still->has_value();
    channel_->Send(Json{{exists ? "documentRemove" : "documentDelete",
                         {{"document", names.DocumentName(path)},
                          {"removedTargetIds", Json::array({target.id})}}}});
    sent = true;
  }
  // results is replaced wholesale, so it mirrors exactly what the client was last sent.
  target.results = std::move(next);
  return sent;
}

void ListenStream::Add(const Json& add) {
  if (!add.is_object() || !add.contains("targetId") || !add["targetId"].is_number_integer()) {
    channel_->SendError("INVALID_ARGUMENT", "addTarget needs a targetId");
    return;
  }
  Target target;
  target.id = add["targetId"].get<int>();
  // ADD goes out before validation, so a refused target is answered with ADD and then REMOVE with
  // a cause.
  SendTargetChange("ADD", target.id);

  const Names& names = service_.names();
  Status bad = Status::Ok();
  if (add.contains("documents")) {
    const Json& list = add["documents"].value("documents", Json::array());
    if (!list.is_array() || list.size() != 1 || !list[0].is_string()) {
      bad = Status::InvalidArgument("a document target names exactly one document");
    } else {
      auto path = names.DocumentPath(list[0].get<std::string>());
      if (path.ok()) target.document = std::move(*path);
      else bad = path.status();
    }
  } else if (add.contains("query") && add["query"].is_object()) {
    const Json& q = add["query"];
    auto query = DecodeQuery(names, q.value("parent", ""), q.value("structuredQuery", Json()));
    if (query.ok()) target.query = std::move(*query);
    else bad = query.status();
  } else {
    bad = Status::InvalidArgument("addTarget needs documents or a query");
  }
  if (!bad.ok()) return Refuse(target.id, bad);

  // A target the client has seen before: it keeps results from then, so start it afresh.
  if (add.contains("resumeToken") || add.contains("readTime")) {
    SendTargetChange("RESET", target.id);
  }
  auto docs = Evaluate(target);
  if (!docs.ok()) return Refuse(target.id, docs.status());
  // The boolean is not needed here, because CURRENT and a snapshot follow anyway.
  SendDelta(target, *docs);
  // The id is copied because the target is moved into the map on the next line.
  const int id = target.id;
  targets_[id] = std::move(target);
  SendTargetChange("CURRENT", id);
  SendGlobalSnapshot();
}

void ListenStream::Remove(int target_id) {
  targets_.erase(target_id);
  SendTargetChange("REMOVE", target_id);
}

void ListenStream::OnCommit(const store::ChangeBatch& batch) {
  std::lock_guard lock(mu_);
  // Commits that arrive before the first client message have no channel and are dropped.
  if (closed_ || channel_ == nullptr) return;
  bool sent = false;
  std::vector<int> refused;
  for (auto& [id, target] : targets_) {
    bool touched = false;
    for (const auto& change : batch.changes) {
      // A target is re-evaluated when any change in the batch is its document or falls in its
      // query's scope.
      touched = target.document ? change.path == *target.document
                                : store::InScope(target.query, change.path);
      if (touched) break;
    }
    if (!touched) continue;
    auto docs = Evaluate(target);
    if (!docs.ok()) {
      // Ids are erased after the loop, because erasing from the map inside the range-for would
      // invalidate its iterator.
      refused.push_back(id);
      SendTargetChange("REMOVE", id,
                       Json{{"code", GrpcCode(docs.status().code())},
                            {"message", docs.status().message()}});
      continue;
    }
    sent |= SendDelta(target, *docs);
  }
  for (int id : refused) targets_.erase(id);
  // One snapshot closes the whole batch, and only when some target's results changed.
  if (sent) SendGlobalSnapshot();
}

}  // namespace kelvra::firestore
