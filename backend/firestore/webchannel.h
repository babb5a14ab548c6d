// The WebChannel transport (protocol version 8) that the Firestore SDK's Listen and Write
// streams ride on: a handshake POST, forward POSTs carrying client messages, a long-lived
// back-channel GET carrying server arrays, and a terminate. Sessions keep every array until
// the client acknowledges it (AID) and resend unacknowledged ones on a new back channel;
// client messages are handled once each, however often a forward POST is retried.
#ifndef KELVRA_BACKEND_FIRESTORE_WEBCHANNEL_H_
#define KELVRA_BACKEND_FIRESTORE_WEBCHANNEL_H_

#include <httplib.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace kelvra::firestore {

class Channel;

// What runs on one channel: the Listen or the Write protocol.
class StreamHandler {
 public:
  virtual ~StreamHandler() = default;
  // Each client message, in order, once. Runs on the request's thread.
  virtual void OnMessage(Channel& channel, const nlohmann::json& message) = 0;
  // The session ended (terminate, expiry, server stop).
  virtual void OnClose() {}
};

class Channel {
 public:
  explicit Channel(std::string id) : id_(std::move(id)) {}
  const std::string& id() const { return id_; }

  // Queues one server message (a ListenResponse or WriteResponse) for the back channel.
  void Send(const nlohmann::json& response);
  // Queues a stream-level gRPC error; the client then ends this channel.
  void SendError(std::string_view grpc_status, std::string_view message);

 private:
  friend class WebChannelEndpoint;
  void Queue(std::string payload_json);  // REQUIRES: mu_ held
  void Ack(int64_t aid);                 // REQUIRES: mu_ held

  const std::string id_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::deque<std::pair<int64_t, std::string>> unacked_;  // array id, "[id,payload]"
  int64_t next_array_id_ = 1;  // 0 is the handshake's "c" array
  int64_t last_message_id_ = -1;
  uint64_t back_channel_generation_ = 0;
  bool closed_ = false;
  std::chrono::steady_clock::time_point last_seen_ = std::chrono::steady_clock::now();
  std::mutex handler_mu_;  // serialises OnMessage calls
  std::unique_ptr<StreamHandler> handler_;
};

class WebChannelEndpoint {
 public:
  // Creates the handler of a new session from the handshake's headers (name → value, e.g.
  // "Authorization"). May return nullptr to refuse the session.
  using HandlerFactory = std::function<std::unique_ptr<StreamHandler>(
      const std::map<std::string, std::string>& headers)>;

  WebChannelEndpoint(std::string path, HandlerFactory factory);
  ~WebChannelEndpoint();
  void RegisterRoutes(httplib::Server& server);
  // Ends every session and wakes every back channel (server stop).
  void CloseAll();

 private:
  void HandlePost(const httplib::Request& req, httplib::Response& res);
  void HandleGet(const httplib::Request& req, httplib::Response& res);
  std::shared_ptr<Channel> Find(const std::string& sid);
  void Drop(const std::string& sid);
  void Dispatch(Channel& channel, const std::string& body);
  void SweepIdle();

  const std::string path_;
  HandlerFactory factory_;
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<Channel>> channels_;
};

}  // namespace kelvra::firestore

#endif  // KELVRA_BACKEND_FIRESTORE_WEBCHANNEL_H_
