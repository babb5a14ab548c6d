/*
 * Watches the store for newly created documents directly in the mail collection and delivers each
 * one on a single worker thread. The subscription callback appends paths to a queue guarded by mu_
 * and wakes Run; Run pops one path at a time and calls Send outside the lock. Send records
 * delivery as three separate commits: PENDING with a lease, then PROCESSING, then either SUCCESS
 * after writing an .eml file into the outbox, or ERROR with the reason. The destructor
 * unsubscribes before stopping the worker.
 */
#include "backend/functions/mail_sender.h"

#include <chrono>
#include <fstream>
#include <iostream>

#include "backend/store/path.h"
#include "common/crypto.h"

namespace kelvra::functions {
namespace {

using store::FieldPath;
using store::FieldTransform;
using store::Map;
using store::Value;
using store::Write;

// Lease stamped on a delivery when it enters PENDING: 60 seconds, expressed in microseconds.
constexpr int64_t kLeaseMicros = 60'000'000;

// A header value on one line: a subject or address can never add headers of its own.
std::string OneLine(std::string text) {
  // Replaces CR and LF rather than removing them, so "Order 7\r\nBcc" becomes "Order 7  Bcc" with
  // two spaces.
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return text;
}

// Sets `delivery.<field>` for each entry of `fields`; server times for `times`.
Status UpdateDelivery(store::Store& store, const std::string& path, Map fields,
                      std::vector<std::string> times = {}) {
  // The mask names only delivery.<name>, so other delivery fields and the rest of the document are
  // kept. The exists precondition makes the commit fail rather than recreate a deleted document.
  Write w;
  w.path = path;
  w.update_mask = std::vector<FieldPath>{};
  Map delivery;
  for (auto& [name, value] : fields) {
    w.update_mask->push_back(*FieldPath::Parse("delivery." + name));
    delivery[name] = std::move(value);
  }
  w.fields["delivery"] = Value::FromMap(std::move(delivery));
  // Each name in times gets the commit's server time instead of a value from fields.
  for (const auto& name : times) {
    w.transforms.push_back(
        {*FieldPath::Parse("delivery." + name), FieldTransform::Kind::kServerTime, Value()});
  }
  w.precondition.kind = store::Precondition::Kind::kExists;
  w.precondition.exists = true;
  return store.Commit({w}).status();
}

}  // namespace

MailSender::MailSender(store::Store& store, std::filesystem::path outbox, MailSettings settings)
    : store_(store), outbox_(std::move(outbox)), settings_(std::move(settings)) {
  // A set before means an update and an unset after means a deletion, so only creations are
  // queued; this also keeps the sender's own delivery updates out of the queue.
  subscription_ = store_.Subscribe([this](const store::ChangeBatch& batch) {
    std::lock_guard lock(mu_);
    for (const auto& change : batch.changes) {
      // New documents of the top-level collection only; the sender's own updates are not new.
      if (change.before || !change.after || store::ParentCollection(change.path) != "mail") {
        continue;
      }
      queue_.push_back(change.path);
    }
    wake_.notify_one();
  });
  worker_ = std::thread([this] { Run(); });
}

MailSender::~MailSender() {
  // Unsubscribing first means no callback can queue or touch the sender after this point. The flag
  // and notify then release the worker, and join waits for any Send in progress.
  store_.Unsubscribe(subscription_);
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_one();
  worker_.join();
}

void MailSender::Run() {
  for (;;) {
    std::string path;
    {
      std::unique_lock lock(mu_);
      // Wakes on stop or on new work. On stop it returns at once, so any paths still queued are
      // never sent.
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      path = std::move(queue_.front());
      queue_.pop_front();
    }
    Send(path);
  }
}

void MailSender::Send(const std::string& path) {
  // This one read time sets the lease expiry and also prefixes the outbox file name.
  const store::Timestamp now = store_.ReadTime();
  Map pending = {{"state", Value::String("PENDING")},
                 {"attempts", Value::Integer(0)},
                 {"error", Value::Null()},
                 {"leaseExpireTime",
                  Value::Time(store::FromMicros(store::ToMicros(now) + kLeaseMicros))}};
  // If any step fails to commit (for example, the document was deleted), the mail is abandoned and
  // no later state is written.
  if (!UpdateDelivery(store_, path, std::move(pending), {"startTime"}).ok()) return;
  if (!UpdateDelivery(store_, path,
                      {{"state", Value::String("PROCESSING")}, {"attempts", Value::Integer(1)}})
           .ok()) {
    return;
  }

  // Read after both updates, so the fields below come from the latest version.
  auto doc = store_.Get(path);
  std::vector<std::string> to;
  std::string subject, html, problem;
  if (!doc.ok() || !doc->has_value()) return;
  const Map& fields = (*doc)->fields;
  // to may be an array, whose non-string entries are skipped, or a single string; any other type
  // leaves the list empty.
  if (auto it = fields.find("to"); it != fields.end() && it->second.type() == Value::Type::kArray) {
    for (const Value& v : it->second.as_array()) {
      if (v.type() == Value::Type::kString) to.push_back(OneLine(v.as_string()));
    }
  } else if (it != fields.end() && it->second.type() == Value::Type::kString) {
    to.push_back(OneLine(it->second.as_string()));
  }
  if (auto it = fields.find("message"); it != fields.end() && it->second.type() == Value::Type::kMap) {
    const Map& m = it->second.as_map();
    if (auto s = m.find("subject"); s != m.end() && s->second.type() == Value::Type::kString) {
      subject = OneLine(s->second.as_string());
    }
    if (auto h = m.find("html"); h != m.end() && h->second.type() == Value::Type::kString) {
      html = h->second.as_string();
    }
  }
  if (to.empty()) problem = "the mail has no recipient";
  for (const auto& address : to) {
    const auto& fail = settings_.failing_domain;
    // Suffix match. A later failing address overwrites an earlier problem, and an empty
    // failing_domain matches every address.
    if (address.size() >= fail.size() && address.substr(address.size() - fail.size()) == fail) {
      problem = "550 recipient rejected: " + address;
    }
  }

  // The id is the last path segment. With no slash, rfind returns npos, npos + 1 wraps to 0, and
  // the whole path is used.
  const std::string id = path.substr(path.rfind('/') + 1);
  const std::string message_id = "<" + id + "@kelvra.local>";
  if (problem.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(outbox_, ec);
    std::ofstream out(outbox_ / (std::to_string(store::ToMicros(now)) + "-mail-" + id + ".eml"));
    std::string recipients;
    for (const auto& a : to) recipients += (recipients.empty() ? "" : ", ") + a;
    out << "Message-ID: " << message_id << "\r\nTo: " << recipients << "\r\nSubject: " << subject
        << "\r\nMIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
        << html << "\r\n";
    // The stream's state is false if the file could not be opened or written.
    if (!out) problem = "the outbox cannot be written";
  }
  if (!problem.empty()) {
    (void)UpdateDelivery(store_, path,
                         {{"state", Value::String("ERROR")}, {"error", Value::String(problem)}},
                         {"endTime"});
    std::clog << "mail " << id << ": not sent (" << problem << ")\n";
    return;
  }
  store::Array accepted;
  for (const auto& a : to) accepted.push_back(Value::String(a));
  Map info = {{"accepted", Value::FromArray(std::move(accepted))},
              {"messageId", Value::String(message_id)},
              {"response", Value::String("250 written to the outbox")}};
  (void)UpdateDelivery(store_, path,
                       {{"state", Value::String("SUCCESS")}, {"info", Value::FromMap(std::move(info))}},
                       {"endTime"});
  std::clog << "mail " << id << ": written to the outbox\n";
}

}  // namespace kelvra::functions
