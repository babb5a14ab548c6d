/*
 * Serves one WebChannel path. A handshake POST creates a Channel with a random id and a handler
 * from the factory. Forward POSTs feed form-encoded client messages to that handler through
 * Dispatch, and a chunked GET back channel streams the arrays that handlers queue with
 * Channel::Send. Each channel keeps its queued arrays in unacked_ until an AID acknowledges them,
 * so a new back channel resends the rest, and a generation counter ends any older back channel of
 * the same session. Sessions end by terminate, by the idle sweep run at each handshake, or by
 * CloseAll; Drop wakes waiting back channels and then calls the handler's OnClose.
 */
#include "backend/firestore/webchannel.h"

#include <chrono>
#include <exception>

#include "backend/firestore/codec.h"
#include "common/crypto.h"

namespace kelvra::firestore {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// Back channels send a noop after this much silence: the client gives up after 45 s.
constexpr auto kKeepAlive = 25s;
// A session nobody has touched for this long is gone (the client re-handshakes on
// "Unknown SID").
constexpr auto kIdleSession = 10min;

// Prefixes the body with its length in bytes and a newline, so "[1,5,0]" becomes "7\n[1,5,0]".
std::string Frame(const std::string& body) { return std::to_string(body.size()) + "\n" + body; }

// A missing value, a non-numeric one, or one outside the int64 range (std::stoll throws) gives
// `fallback`; a value with trailing text such as "12x" parses as 12.
int64_t ParamInt(const httplib::Params& params, const char* name, int64_t fallback) {
  auto it = params.find(name);
  if (it == params.end()) return fallback;
  try {
    return std::stoll(it->second);
  } catch (...) {
    return fallback;
  }
}

std::string Param(const httplib::Request& req, const char* name) {
  return req.has_param(name) ? req.get_param_value(name) : std::string();
}

void UnknownSession(httplib::Response& res) {
  // 400 with "Unknown SID" makes the client re-handshake quietly; other errors make it ping
  // an outside host before retrying.
  res.status = 400;
  res.set_content("Unknown SID", "text/plain");
}

// "Authorization:Bearer x\r\nX-Other:y\r\n" as sent in the handshake's headers field.
std::map<std::string, std::string> ParseInitHeaders(const std::string& text) {
  // Splits on CRLF and at each line's first colon, dropping leading spaces from the value. Lines
  // without a colon are ignored, a repeated name keeps its last value, and names keep the case
  // they were sent in.
  std::map<std::string, std::string> headers;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(value.begin());
      headers[line.substr(0, colon)] = value;
    }
    // Skips the CRLF; after the last line this passes the end of the text and stops the loop.
    start = end + 2;
  }
  return headers;
}

}  // namespace

// Takes the channel lock itself, so a handler may call it from OnMessage; each response becomes
// its own array holding a one-element list.
void Channel::Send(const Json& response) {
  std::lock_guard lock(mu_);
  Queue(AsciiJson(Json::array({response})));
}

void Channel::SendError(std::string_view grpc_status, std::string_view message) {
  // The numeric code is always 400; only the status string and the message vary.
  Send(Json{{"error", {{"code", 400}, {"message", message}, {"status", grpc_status}}}});
}

// On a closed channel the payload is dropped. Otherwise it gets the next array id and stays in
// unacked_ until acknowledged; waking changed_ lets a waiting back channel send it.
void Channel::Queue(std::string payload_json) {
  if (closed_) return;
  const int64_t id = next_array_id_++;
  unacked_.emplace_back(id, "[" + std::to_string(id) + "," + payload_json + "]");
  changed_.notify_all();
}

// Drops every array up to and including `aid`; ids start at 1, so the fallback -1 drops none.
void Channel::Ack(int64_t aid) {
  while (!unacked_.empty() && unacked_.front().first <= aid) unacked_.pop_front();
}

WebChannelEndpoint::WebChannelEndpoint(std::string path, HandlerFactory factory)
    : path_(std::move(path)), factory_(std::move(factory)) {}

WebChannelEndpoint::~WebChannelEndpoint() { CloseAll(); }

void WebChannelEndpoint::RegisterRoutes(httplib::Server& server) {
  server.Post(path_, [this](const httplib::Request& req, httplib::Response& res) {
    HandlePost(req, res);
  });
  server.Get(path_, [this](const httplib::Request& req, httplib::Response& res) {
    HandleGet(req, res);
  });
}

std::shared_ptr<Channel> WebChannelEndpoint::Find(const std::string& sid) {
  std::lock_guard lock(mu_);
  auto it = channels_.find(sid);
  return it == channels_.end() ? nullptr : it->second;
}

// Unregisters the session first so no later request finds it, then marks it closed and wakes its
// back channels so they end their responses. OnClose runs under handler_mu_, so it waits for any
// OnMessage in progress. The endpoint lock is released before either channel lock is taken.
void WebChannelEndpoint::Drop(const std::string& sid) {
  std::shared_ptr<Channel> channel;
  {
    std::lock_guard lock(mu_);
    auto it = channels_.find(sid);
    if (it == channels_.end()) return;
    channel = it->second;
    channels_.erase(it);
  }
  {
    std::lock_guard lock(channel->mu_);
    channel->closed_ = true;
    channel->changed_.notify_all();
  }
  std::lock_guard handler_lock(channel->handler_mu_);
  if (channel->handler_) channel->handler_->OnClose();
}

// Copies the ids and drops them outside the lock, since Drop takes mu_ itself and std::mutex is
// not recursive.
void WebChannelEndpoint::CloseAll() {
  std::vector<std::string> ids;
  {
    std::lock_guard lock(mu_);
    for (const auto& [id, channel] : channels_) ids.push_back(id);
  }
  for (const auto& id : ids) Drop(id);
}

// Runs only from the handshake, so idle sessions are collected when new ones start. A back channel
// refreshes last_seen_ with every chunk, at least once per keep-alive period, so an open one keeps
// its session alive.
void WebChannelEndpoint::SweepIdle() {
  const auto now = std::chrono::steady_clock::now();
  std::vector<std::string> idle;
  {
    std::lock_guard lock(mu_);
    for (const auto& [id, channel] : channels_) {
      std::lock_guard channel_lock(channel->mu_);
      if (now - channel->last_seen_ > kIdleSession) idle.push_back(id);
    }
  }
  for (const auto& id : idle) Drop(id);
}

// Message ids run from `ofs`, while the form keys use the index within this request
// (req0___data__, req1___data__ and so on), and at most 1000 are read per request. For example,
// ofs=0 and count=2 handle ids 0 and 1, the same POST retried handles nothing, and ofs=2 with
// count=1 then handles id 2. An id counts as handled once it is reached, even if its data is
// missing or fails.
void WebChannelEndpoint::Dispatch(Channel& channel, const std::string& body) {
  httplib::Params form;
  httplib::detail::parse_query_text(body, form);
  const int64_t count = ParamInt(form, "count", 0);
  const int64_t ofs = ParamInt(form, "ofs", 0);
  // Held across the loop so that one session's messages reach the handler one at a time and in
  // order, even from concurrent forward POSTs.
  std::lock_guard handler_lock(channel.handler_mu_);
  for (int64_t i = 0; i < count && i < 1000; ++i) {
    const int64_t message_id = ofs + i;
    {
      std::lock_guard lock(channel.mu_);
      // A retried forward request repeats messages already handled.
      if (message_id <= channel.last_message_id_) continue;
      channel.last_message_id_ = message_id;
    }
    auto it = form.find("req" + std::to_string(i) + "___data__");
    if (it == form.end()) continue;
    Json message = Json::parse(it->second, nullptr, /*allow_exceptions=*/false);
    if (message.is_discarded() || !message.is_object()) {
      channel.SendError("INVALID_ARGUMENT", "a stream message is not a JSON object");
      continue;
    }
    // With no handler, messages are consumed and ignored.
    if (!channel.handler_) continue;
    // A failure stays in band: an HTTP error on the channel would make the client ping an
    // outside host, and on the handshake it would also leave this session behind.
    try {
      channel.handler_->OnMessage(channel, message);
    } catch (const Json::exception&) {
      // The handlers read fields with typed accessors, which throw on a wrongly typed value.
      channel.SendError("INVALID_ARGUMENT", "a stream message has a field of the wrong type");
    } catch (const std::exception&) {
      channel.SendError("INTERNAL", "internal error");
    }
  }
}

void WebChannelEndpoint::HandlePost(const httplib::Request& req, httplib::Response& res) {
  const std::string sid = Param(req, "SID");
  // A terminate with no SID just gets an empty reply.
  if (Param(req, "TYPE") == "terminate") {
    if (!sid.empty()) Drop(sid);
    res.set_content("", "text/plain");
    return;
  }

  if (sid.empty()) {  // handshake
    SweepIdle();
    httplib::Params form;
    httplib::detail::parse_query_text(req.body, form);
    auto headers_it = form.find("headers");
    std::unique_ptr<StreamHandler> handler =
        factory_(ParseInitHeaders(headers_it == form.end() ? "" : headers_it->second));
    // The handler is attached before the session is registered, so any request that finds the
    // session also finds its handler.
    auto channel = std::make_shared<Channel>(RandomId(16));
    channel->handler_ = std::move(handler);
    {
      std::lock_guard lock(mu_);
      channels_[channel->id()] = channel;
    }
    res.set_header("X-HTTP-Session-Id", "gs-" + channel->id());
    // Array 0, the "c" array, carries the new session id; queued arrays start at 1.
    res.set_content(Frame(AsciiJson(Json::array({Json::array(
                        {0, Json::array({"c", channel->id(), "", 8, 14})})}))),
                    "application/javascript; charset=utf-8");
    // The first message rides on the handshake; its answers go to the back channel.
    Dispatch(*channel, req.body);
    return;
  }

  auto channel = Find(sid);
  if (!channel) return UnknownSession(res);
  {
    std::lock_guard lock(channel->mu_);
    channel->last_seen_ = std::chrono::steady_clock::now();
    // An absent AID is -1 and acknowledges nothing.
    channel->Ack(ParamInt(req.params, "AID", -1));
  }
  Dispatch(*channel, req.body);
  int64_t last_queued;
  {
    std::lock_guard lock(channel->mu_);
    // This is the id of the newest queued array, including any that this POST's messages just
    // produced; with arrays 1 to 5 queued, the reply is "7\n[1,5,0]".
    last_queued = channel->next_array_id_ - 1;
  }
  res.set_content(Frame(AsciiJson(Json::array({1, last_queued, 0}))),
                  "application/javascript; charset=utf-8");
}

void WebChannelEndpoint::HandleGet(const httplib::Request& req, httplib::Response& res) {
  if (Param(req, "TYPE") == "terminate") {  // the beacon's image fallback
    // An empty or unknown SID finds nothing, so the request is ignored.
    Drop(Param(req, "SID"));
    res.set_content("", "text/plain");
    return;
  }
  auto channel = Find(Param(req, "SID"));
  if (!channel) return UnknownSession(res);
  // CI=1 makes this a long poll: one chunk is sent, then the response ends.
  const bool long_poll = Param(req, "CI") == "1";
  const int64_t aid = ParamInt(req.params, "AID", -1);
  uint64_t generation;
  {
    std::lock_guard lock(channel->mu_);
    channel->last_seen_ = std::chrono::steady_clock::now();
    channel->Ack(aid);
    // Each GET takes a new generation; the provider of an older GET sees the mismatch when woken
    // and ends its response.
    generation = ++channel->back_channel_generation_;
    channel->changed_.notify_all();  // an older back channel of this session ends
    // Something at once: the client falls back to long-polling when a fresh back channel
    // stays silent for a few round trips.
    if (!long_poll && channel->unacked_.empty()) channel->Queue(R"(["noop"])");
  }

  // Everything above the client's AID is resent, so arrays that went out on a dropped back channel
  // are sent again; with no AID (-1) the whole backlog goes out. The counter sits behind a
  // shared_ptr because the provider lambda's copied captures are const, yet the counter must
  // advance across calls.
  auto sent_upto = std::make_shared<int64_t>(aid);
  res.set_header("X-HTTP-Session-Id", "gs-" + channel->id());
  res.set_chunked_content_provider(
      "application/javascript; charset=utf-8",
      [channel, generation, long_poll, sent_upto](size_t, httplib::DataSink& sink) {
        std::unique_lock lock(channel->mu_);
        auto has_news = [&] {
          return channel->closed_ || channel->back_channel_generation_ != generation ||
                 (!channel->unacked_.empty() && channel->unacked_.back().first > *sent_upto);
        };
        // Waits up to kKeepAlive for a new array, a close or a newer back channel. On timeout a
        // noop is queued, which is itself new, so the chunk below is empty only if the channel has
        // closed, and the check that follows catches that case.
        if (!channel->changed_.wait_for(lock, kKeepAlive, has_news)) {
          channel->Queue(R"(["noop"])");
        }
        if (channel->closed_ || channel->back_channel_generation_ != generation) {
          lock.unlock();
          sink.done();
          return true;
        }
        // Joins every array not yet sent on this back channel, so ids 3 and 4 after sent_upto 2
        // give "[[3,...],[4,...]]". Those arrays stay in unacked_ for resending until an AID
        // passes them.
        std::string body = "[";
        for (const auto& [id, array] : channel->unacked_) {
          if (id <= *sent_upto) continue;
          if (body.size() > 1) body += ",";
          body += array;
          *sent_upto = id;
        }
        body += "]";
        channel->last_seen_ = std::chrono::steady_clock::now();
        // Released before writing so that a slow client does not block Send and Queue on this
        // channel.
        lock.unlock();
        // Returning false makes httplib end the response.
        if (!sink.is_writable()) return false;
        const std::string chunk = Frame(body);
        if (!sink.write(chunk.data(), chunk.size())) return false;
        if (long_poll) sink.done();
        return true;
      });
}

}  // namespace kelvra::firestore
