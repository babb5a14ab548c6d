// The mail sender: every new document of `mail` is "sent" by writing it to the outbox folder as
// an .eml file (no mail leaves this machine), recording its delivery in the document in three
// steps: PENDING, PROCESSING, then SUCCESS or ERROR.
#ifndef KELVRA_BACKEND_FUNCTIONS_MAIL_SENDER_H_
#define KELVRA_BACKEND_FUNCTIONS_MAIL_SENDER_H_

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "backend/store/store.h"

namespace kelvra::functions {

struct MailSettings {
  // Mail to an address ending in this fails (state ERROR): a switch for tests.
  std::string failing_domain = "@fail.invalid";
};

class MailSender {
 public:
  // Starts watching `store`. REQUIRES: `store` outlives the sender.
  MailSender(store::Store& store, std::filesystem::path outbox, MailSettings settings = {});
  ~MailSender();  // stops after the mail being sent
  MailSender(const MailSender&) = delete;
  MailSender& operator=(const MailSender&) = delete;

 private:
  void Run();
  void Send(const std::string& path);

  store::Store& store_;
  const std::filesystem::path outbox_;
  const MailSettings settings_;
  uint64_t subscription_ = 0;
  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::string> queue_;  // paths of new mail documents
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace kelvra::functions

#endif  // KELVRA_BACKEND_FUNCTIONS_MAIL_SENDER_H_
