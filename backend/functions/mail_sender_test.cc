/*
 * Tests the mail sender end to end against a fresh store in a per-process temporary folder.
 * SendAndWatch subscribes to one mail path, starts a sender, creates the mail, and collects
 * delivery.state from each version of the document. The two tests check the state sequence and
 * what does or does not reach the outbox.
 */
#include "backend/functions/mail_sender.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "backend/store/path.h"

namespace kelvra::functions {
namespace {

using store::Value;

struct MailSenderTest : ::testing::Test {
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("kelvra-mail-" + std::to_string(::getpid()));
  std::unique_ptr<store::Store> store;
  void SetUp() override {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    store = std::move(store::Store::Open(dir / "kelvra.db")).value();
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // Queues a mail and collects the delivery states of its versions until the fourth.
  std::vector<std::string> SendAndWatch(const std::string& id, const std::string& to) {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::string> states;
    const std::string path = "mail/" + id;
    // Subscribing before the sender exists and before the commit means the creation itself is
    // seen. It has no delivery.state yet, so it is recorded as "", followed by the three states
    // the sender writes.
    uint64_t sub = store->Subscribe([&](const store::ChangeBatch& batch) {
      for (const auto& c : batch.changes) {
        if (c.path != path || !c.after) continue;
        const Value* state = store::GetField(c.after->fields, *store::FieldPath::Parse("delivery.state"));
        std::lock_guard lock(mu);
        states.push_back(state ? state->as_string() : "");
        cv.notify_all();
      }
    });
    // Created after the subscription and destroyed when this function returns, which joins its
    // worker.
    MailSender sender(*store, dir / "outbox");
    store::Write w;
    w.path = path;
    w.fields["to"] = Value::FromArray({Value::String(to)});
    w.fields["message"] = Value::FromMap({{"subject", Value::String("Order 7\r\nBcc: x@y")},
                                          {"html", Value::String("<p>Thank you</p>")}});
    EXPECT_TRUE(store->Commit({w}).ok());
    std::unique_lock lock(mu);
    // Waits up to ten seconds. If fewer versions arrive, the shorter vector makes the caller's
    // comparison fail instead of hanging.
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return states.size() >= 4; });
    lock.unlock();
    // Unsubscribing before returning stops the callback from touching mu, cv and states once they
    // are destroyed.
    store->Unsubscribe(sub);
    return states;
  }
};

TEST_F(MailSenderTest, DeliversToTheOutboxInThreeRecordedSteps) {
  EXPECT_EQ(SendAndWatch("m1", "buyer@example.com"),
            (std::vector<std::string>{"", "PENDING", "PROCESSING", "SUCCESS"}));
  auto doc = store->Get("mail/m1");
  const Value* accepted =
      store::GetField((*doc)->fields, *store::FieldPath::Parse("delivery.info.accepted"));
  ASSERT_NE(accepted, nullptr);
  EXPECT_EQ(accepted->as_array().size(), 1u);

  std::vector<std::filesystem::path> mails;
  for (const auto& e : std::filesystem::directory_iterator(dir / "outbox")) mails.push_back(e.path());
  ASSERT_EQ(mails.size(), 1u);
  std::ifstream in(mails[0]);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("To: buyer@example.com\r\n"), std::string::npos);
  // A line break in the subject cannot add a header.
  EXPECT_NE(text.find("Subject: Order 7  Bcc: x@y\r\n"), std::string::npos);
  EXPECT_NE(text.find("<p>Thank you</p>"), std::string::npos);
}

TEST_F(MailSenderTest, ARejectedRecipientEndsInError) {
  EXPECT_EQ(SendAndWatch("m2", "nobody@fail.invalid"),
            (std::vector<std::string>{"", "PENDING", "PROCESSING", "ERROR"}));
  auto doc = store->Get("mail/m2");
  const Value* error = store::GetField((*doc)->fields, *store::FieldPath::Parse("delivery.error"));
  ASSERT_NE(error, nullptr);
  EXPECT_NE(error->as_string().find("nobody@fail.invalid"), std::string::npos);
  // The outbox may not exist at all, since Send creates it only when there is no problem.
  EXPECT_FALSE(std::filesystem::exists(dir / "outbox") &&
               !std::filesystem::is_empty(dir / "outbox"));
}

}  // namespace
}  // namespace kelvra::functions
