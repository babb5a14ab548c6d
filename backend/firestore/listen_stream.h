// The Listen protocol on one channel: targets (one document, or a query) added and removed by
// the client, their initial results, and the changes every commit makes to them.
#ifndef KELVRA_BACKEND_FIRESTORE_LISTEN_STREAM_H_
#define KELVRA_BACKEND_FIRESTORE_LISTEN_STREAM_H_

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "backend/firestore/webchannel.h"
#include "backend/rules/policy.h"
#include "backend/store/store.h"

namespace kelvra::firestore {

class FirestoreService;

class ListenStream : public StreamHandler {
 public:
  ListenStream(FirestoreService& service, rules::Caller caller);
  ~ListenStream() override;
  void OnMessage(Channel& channel, const nlohmann::json& message) override;
  void OnClose() override;

 private:
  struct Target {
    int id;
    std::optional<std::string> document;  // a document target, else `query`
    store::Query query;
    std::map<std::string, store::Timestamp> results;  // path -> update time sent
  };

  void Add(const nlohmann::json& add);
  void Remove(int target_id);
  // The target's current results, or the policy's refusal.
  Result<std::vector<store::Document>> Evaluate(const Target& target);
  // Sends the difference between what the client has and `now`; true when anything was sent.
  bool SendDelta(Target& target, const std::vector<store::Document>& now);
  void OnCommit(const store::ChangeBatch& batch);
  void SendTargetChange(const char* type, int target_id, const nlohmann::json& cause = nullptr);
  void SendGlobalSnapshot();
  void Refuse(int target_id, const Status& status);

  FirestoreService& service_;
  const rules::Caller caller_;
  std::mutex mu_;
  Channel* channel_ = nullptr;  // set by the first message; outlives this handler
  std::map<int, Target> targets_;
  store::Timestamp last_read_time_;
  // The store may still be delivering to a stream that is closing: deliveries go through this
  // guard, which the store's copy of the listener keeps alive after the stream is gone.
  struct Guard {
    std::mutex mu;
    ListenStream* stream;
  };
  std::shared_ptr<Guard> guard_;
  uint64_t subscription_ = 0;
  bool closed_ = false;
};

}  // namespace kelvra::firestore

#endif  // KELVRA_BACKEND_FIRESTORE_LISTEN_STREAM_H_
