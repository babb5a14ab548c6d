/*
 * Implements the two payment calls over one shared PaymentFunctions object. Charge checks the
 * amount, currency and payment type and asks the card-payment service for a checkout id. Confirm
 * loads that checkout, which must belong to the caller and be "paid", reprices the caller's cart,
 * checks it against the amount paid, and commits the order, its commissions, the checkout's move
 * to "confirmed" and the cart deletions as one batch, retrying on conflicts. A checkout already
 * "confirmed" answers with its stored order; a cart that cannot be sold marks the checkout
 * "refunded"; courier booking and the mail run only after the commit.
 */
#include "backend/functions/payments.h"

#include <cmath>
#include <thread>

#include "backend/functions/records.h"
#include "backend/store/path.h"
#include "common/crypto.h"
#include "common/html.h"

namespace kelvra::functions {
namespace {

using nlohmann::json;
using store::Document;
using store::Map;
using store::Value;
using store::Write;

// Confirm rereads and redrafts at most this many times when its commit conflicts; after that it
// answers as an unstored order.
constexpr int kCommitAttempts = 5;

// A string member of `data`, or "" when it is missing or of another type; on a non-object
// nlohmann's find returns end, so that also yields "".
std::string Text(const json& data, const char* name) {
  auto it = data.find(name);
  return it != data.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The text fields of a client record, for storing the delivery destination with the order.
Value TextMap(const json& record) {
  // Only string members are kept: numbers, booleans and nested objects of the record are dropped,
  // and a non-object record stores an empty map.
  Map fields;
  if (record.is_object()) {
    for (const auto& [name, value] : record.items()) {
      if (value.is_string()) fields[name] = Value::String(value.get<std::string>());
    }
  }
  return Value::FromMap(std::move(fields));
}

json TotalsJson(const OrderTotals& t) {
  // Cents go back to rand for the client, e.g. 124000 becomes 1240.0; items is not sent.
  const auto rand = [](int64_t cents) { return static_cast<double>(cents) / 100.0; };
  return {{"vatAmount", rand(t.vat)},
          {"subTotal", rand(t.sub_total)},
          {"deliveryCost", rand(t.delivery)},
          {"grandTotal", rand(t.grand_total)}};
}

// An empty error and a null error_type both become JSON null, so a clean success carries null in
// both.
json Answer(bool paid, const char* error_type, const std::string& error, json payload = nullptr) {
  return {{"paymentSucess", paid},
          {"error", error.empty() ? json(nullptr) : json(error)},
          {"errorType", error_type ? json(error_type) : json(nullptr)},
          {"payload", std::move(payload)}};
}

json Payload(int64_t order_number, const OrderTotals& totals, const std::string& delivery_type) {
  return {{"orderNumber", order_number},
          {"orderTotals", TotalsJson(totals)},
          {"request", {{"deliveryType", delivery_type}}}};
}

class PaymentFunctions {
 public:
  PaymentFunctions(store::Store& store, standins::CardPayments& payments, PaymentSettings settings)
      : store_(store), payments_(payments), settings_(std::move(settings)) {}

  CallResult Charge(const CallContext& context, const json& data) {
    // Only a missing caller is a call error; every other rejection comes back as an ordinary
    // result with an "error" member.
    if (!context.caller) return CallError{"UNAUTHENTICATED", "Sign in before paying.", nullptr};
    if (!data.is_object()) return json{{"error", "The charge request is missing."}};
    const json amount = data.value("amount", json());
    // Non-numbers and infinities count as 0 and are refused below; 1250.5 becomes 125050 cents,
    // while 0.004 rounds to 0 and is refused too.
    const int64_t cents = amount.is_number() && std::isfinite(amount.get<double>())
                              ? ToCents(amount.get<double>())
                              : 0;
    // The upper limit comes from settings, by default 10,000,000 cents.
    if (cents <= 0 || cents > settings_.largest_charge_cents) {
      return json{{"error", "The amount must be a number of rand above zero."}};
    }
    if (Text(data, "currency") != settings_.currency) {
      return json{{"error", "Payments are taken in " + settings_.currency + " only."}};
    }
    if (Text(data, "paymentType") != "DB") {
      return json{{"error", "Only debit payments (DB) are supported."}};
    }
    // Any mode other than "test", including none, opens a production checkout.
    const std::string mode = Text(data, "mode") == "test" ? "test" : "prod";
    auto id = payments_.OpenCheckout(context.caller->uid, cents, settings_.currency, "DB", mode);
    if (!id.ok()) return json{{"error", "The payment server could not open a checkout."}};
    // On success the provider's id is wrapped in this nesting with a fixed result code.
    return json{
        {"payload",
         {{"result",
           {{"id", *id},
            {"result",
             {{"code", "000.200.100"}, {"description", "successfully created checkout"}}}}}}}};
  }

  CallResult Confirm(const CallContext& context, const json& data) {
    if (!context.caller)
      return CallError{"UNAUTHENTICATED", "Sign in to confirm a payment.", nullptr};
    if (!data.is_object()) {
      return CallError{"INVALID_ARGUMENT", "The order data is missing.", nullptr};
    }
    const std::string id = Text(data, "checkOutID");
    // The id's format is checked before any read; a malformed id gets the same answer as an
    // unknown one.
    if (!standins::IsCheckoutId(id))
      return Answer(false, "paymentFailed", "The payment was not found.");
    const std::string uid = context.caller->uid;
    const std::string delivery_type = Text(data, "deliveryType");
    const bool to_point = delivery_type == "W2P";
    // For "W2P" the destination is the chosen pick-up point and its code; for any other delivery
    // type it is the address and its postal code. A missing or non-object destination leaves the
    // code empty.
    const json destination = data.value(to_point ? "pargoSelectedPoint" : "address", json());
    const std::string destination_code =
        destination.is_object() ? Text(destination, to_point ? "pargoPointCode" : "postalCode")
                                : "";
    const std::string checkout_path = std::string(standins::kCheckoutCollection) + "/" + id;

    // Every attempt reads the checkout, buyer and cart again, so a retry after a conflict decides
    // on what is stored now.
    for (int attempt = 0; attempt < kCommitAttempts; ++attempt) {
      auto checkout = store_.Get(checkout_path);
      if (!checkout.ok()) return Unavailable();
      // A checkout of another user is answered exactly like a missing one.
      if (!*checkout || TextField(**checkout, "uid") != uid) {
        return Answer(false, "paymentFailed", "The payment was not found.");
      }
      const std::string state = TextField(**checkout, "state");
      // The checkout state guards against double orders: once confirmed, the stored order is
      // answered again.
      if (state == "confirmed") return Repeated(**checkout);
      if (state != "paid") return Answer(false, "paymentFailed", Unpaid(**checkout, state));

      auto buyer = store_.Get("agents/" + uid);
      auto root = store_.Get("shoppingCarts/" + uid);
      store::Query cart;
      cart.parent = "shoppingCarts/" + uid;
      cart.collection_id = "cartProducts";
      auto lines = store_.RunQuery(cart);
      // A failed read leaves the checkout paid, so the client can confirm again later.
      if (!buyer.ok() || !root.ok() || !lines.ok()) return Unavailable();
      if (!*buyer) return Refund(**checkout, "The buyer's record was not found.");
      if (lines->empty()) return Refund(**checkout, "The cart is empty.");
      std::vector<std::pair<std::string, int64_t>> wanted;
      for (const Document& line : *lines) {
        const int64_t quantity = IntegerField(line, "quantity");
        // Lines with zero or negative quantities are skipped for pricing but are still deleted
        // with the cart below.
        if (quantity > 0) wanted.emplace_back(DocumentId(line.path), quantity);
      }
      if (wanted.empty()) return Refund(**checkout, "The cart is empty.");
      auto priced = PriceLines(store_, **buyer, wanted);
      if (!priced.ok()) {
        // Only a product gone from the catalogue leads to a refund; any other pricing failure
        // leaves the checkout paid.
        if (priced.status().code() != StatusCode::kNotFound) return Unavailable();
        return Refund(**checkout, "The cart cannot be sold: " + priced.status().message() + ".");
      }
      const OrderTotals totals = Totals(*priced, settings_.orders.delivery_fee_cents);
      const int64_t paid = CentsField(**checkout, "amount");
      // Items 115000 cents plus the default delivery fee 9000 give 124000; a checkout amount of
      // 1240 reads as 124000 cents and passes, and anything else is refunded.
      if (paid != totals.grand_total) {
        return Refund(**checkout, "The amount paid (" + FormatRand(paid) +
                                      ") does not match the order total (" +
                                      FormatRand(totals.grand_total) + ").");
      }

      Map extra = {{"deliveryType", Value::String(delivery_type)},
                   {"checkoutId", Value::String(id)},
                   {"buyerType", Value::String(TextField(**buyer, "agentType"))}};
      // The destination is stored under the same key the request used.
      extra[to_point ? "pargoSelectedPoint" : "address"] = TextMap(destination);
      auto draft = DraftOrder(store_, **buyer, *priced, totals, std::move(extra), store_.ReadTime(),
                              settings_.orders);
      // A failed draft keeps the checkout paid for a later attempt.
      if (!draft.ok()) return NotCreated(**buyer, id, draft.status());
      std::vector<Write>& writes = draft->writes;
      // Guarded by the checkout's update time, so a concurrent confirm or refund of the same
      // checkout makes this commit conflict and the next attempt sees its outcome.
      writes.push_back(ConditionalSet(
          checkout_path, *checkout,
          {{"state", Value::String("confirmed")}, {"orderNumber", Value::Integer(draft->number)}}));
      // The paid cart goes, unless it changed since it was priced.
      for (const Document& line : *lines) writes.push_back(DeleteIfUnchanged(line));
      // The cart root is deleted only if it exists; a missing root adds no write.
      if (*root) writes.push_back(DeleteIfUnchanged(**root));
      // Order, counter, commissions, checkout and cart commit together; courier and mail follow
      // only after success.
      auto committed = store_.Commit(writes);
      if (committed.ok())
        return Fulfil(**buyer, draft->number, *priced, totals, delivery_type, destination_code);
      // Conflicts loop back for another attempt; any other commit failure is final.
      if (!IsConflict(committed.status())) return NotCreated(**buyer, id, committed.status());
    }
    // With every attempt conflicted there is no buyer record in hand, so the administrator's mail
    // shows an empty buyer address.
    return NotCreated(Document{}, id, Status::Unavailable("the order kept changing"));
  }

 private:
  // A delete that conflicts if the document was updated after this read.
  static Write DeleteIfUnchanged(const Document& doc) {
    Write w;
    w.kind = Write::Kind::kDelete;
    w.path = doc.path;
    w.precondition.kind = store::Precondition::Kind::kUpdateTime;
    w.precondition.update_time = doc.update_time;
    return w;
  }

  static CallError Unavailable() {
    return CallError{"UNAVAILABLE", "The payment could not be checked; try again.", nullptr};
  }

  // A refunded checkout already carries the full reason Refund wrote, so it is returned as stored.
  static std::string Unpaid(const Document& checkout, const std::string& state) {
    if (state == "declined")
      return "The card was declined: " + TextField(checkout, "resultDescription") + ".";
    if (state == "refunded") return TextField(checkout, "resultDescription");
    if (state == "expired") return "The payment session expired before the card was charged.";
    return "The payment was not completed.";
  }

  // A paid checkout that cannot become this order is refunded, and nothing else changes.
  json Refund(const Document& checkout, const std::string& reason) {
    // The conditional set is guarded by the update time read, so it cannot overwrite a checkout
    // another call confirmed meanwhile.
    const std::string text = reason + " The payment has been refunded.";
    auto committed = store_.Commit({ConditionalSet(
        checkout.path, checkout,
        {{"state", Value::String("refunded")}, {"resultDescription", Value::String(text)}})});
    if (!committed.ok() && IsConflict(committed.status())) {
      // Confirmed or refunded meanwhile by another call: report what it decided.
      auto now = store_.Get(checkout.path);
      if (now.ok() && *now && TextField(**now, "state") == "confirmed") return Repeated(**now);
    }
    // Reached on success, on a conflict with a checkout that is not confirmed, and on any other
    // commit failure.
    return Answer(false, "paymentFailed", text);
  }

  // The answer for a checkout that was already confirmed: the same order again.
  json Repeated(const Document& checkout) {
    // The order is reread by the number on the checkout; if it cannot be read, the answer is still
    // a success, with zero totals and no delivery type.
    const int64_t number = IntegerField(checkout, "orderNumber");
    auto order = store_.Get("orders/" + std::to_string(number));
    OrderTotals totals;
    std::string delivery_type;
    if (order.ok() && *order) {
      const Map& f = (*order)->fields;
      if (auto it = f.find("orderTotals");
          it != f.end() && it->second.type() == Value::Type::kMap) {
        Document t;
        t.fields = it->second.as_map();
        // Stored rand amounts come back as cents through CentsField, so 1240.0 becomes 124000;
        // items stays 0.
        totals.sub_total = CentsField(t, "subTotal");
        totals.vat = CentsField(t, "vatAmount");
        totals.delivery = CentsField(t, "deliveryCost");
        totals.grand_total = CentsField(t, "grandTotal");
      }
      delivery_type = TextField(**order, "deliveryType");
    }
    return Answer(true, nullptr, "", Payload(number, totals, delivery_type));
  }

  // Paid, but the order could not be stored: the checkout stays paid, so confirming again
  // can still create it, and the administrator is told.
  json NotCreated(const Document& buyer, const std::string& checkout_id, const Status& why) {
    const std::string error = "The order could not be stored: " + why.message();
    NotifyAdministrator(
        "Paid checkout " + checkout_id + " has no order",
        "<p>The checkout " + checkout_id + " of " + EscapeHtml(TextField(buyer, "agentEmail")) +
            " was paid, but its order could not be created: " + EscapeHtml(why.message()) + "</p>");
    // The answer says paid because the card was charged; only storing the order failed.
    return Answer(true, "orderCreationError", error);
  }

  // After the order is stored: the courier booking and the confirmation mail. Their failures
  // are reported, the first one as the answer's error.
  json Fulfil(const Document& buyer, int64_t number, const std::vector<PricedLine>& lines,
              const OrderTotals& totals, const std::string& delivery_type,
              const std::string& destination_code) {
    const std::string order_path = "orders/" + std::to_string(number);
    // The booking result is written into the order's courier field whether or not it succeeded.
    const standins::CourierBooking booking =
        standins::BookCourier(settings_.courier, number, delivery_type, destination_code);
    const bool booked = booking.outcome == standins::CourierBooking::Outcome::kBooked;
    Write courier;
    courier.path = order_path;
    courier.fields["courier"] =
        Value::FromMap({{"state", Value::String(booked ? "BOOKED" : "FAILED")},
                        {"waybill", Value::String(booking.waybill)},
                        {"message", Value::String(booking.message)}});
    // The mask limits the write to the courier field; it has no precondition and its result is
    // ignored, so a failed write does not change the answer.
    courier.update_mask = std::vector<store::FieldPath>{*store::FieldPath::Parse("courier")};
    (void)store_.Commit({courier});

    const char* error_type = nullptr;
    std::string error;
    if (!booked) {
      // Courier failures take precedence: the mail problem sets error_type only when the booking
      // succeeded.
      error_type = booking.outcome == standins::CourierBooking::Outcome::kAuthenticationFailed
                       ? "pargoAthenticationError"
                       : "pargoOrderCreationError";
      error = booking.message;
    }
    const std::string mail_problem = SendConfirmation(buyer, number, lines, totals, delivery_type);
    if (!error_type && !mail_problem.empty()) {
      error_type = "orderEmailError";
      error = "The order mail was not delivered: " + mail_problem;
    }
    if (error_type) {
      NotifyAdministrator("Order " + std::to_string(number) + " needs attention",
                          "<p>Order " + std::to_string(number) +
                              " was paid and stored, but: " + EscapeHtml(error) + "</p>");
    }
    // The answer is a success whenever the order was stored, even with an error type.
    return Answer(true, error_type, error, Payload(number, totals, delivery_type));
  }

  // Queues the order mail and waits a moment for its delivery; "" when it was delivered (or
  // is still on its way), else why it failed.
  std::string SendConfirmation(const Document& buyer, int64_t number,
                               const std::vector<PricedLine>& lines, const OrderTotals& totals,
                               const std::string& delivery_type) {
    const OrderMail mail = MakeOrderMail(buyer, number, lines, totals, delivery_type);
    auto path = QueueMail(mail.to, mail.subject, mail.html, number);
    if (!path.ok()) return path.status().message();

    // Polls every 20 ms until settings_.mail_wait, 5000 ms by default; read failures are ignored
    // and polling continues.
    const auto deadline = std::chrono::steady_clock::now() + settings_.mail_wait;
    while (std::chrono::steady_clock::now() < deadline) {
      auto mail = store_.Get(*path);
      if (mail.ok() && *mail) {
        auto delivery = (*mail)->fields.find("delivery");
        if (delivery != (*mail)->fields.end() && delivery->second.type() == Value::Type::kMap) {
          Document d;
          d.fields = delivery->second.as_map();
          const std::string state = TextField(d, "state");
          if (state == "SUCCESS") return "";
          if (state == "ERROR") return TextField(d, "error");
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // No outcome before the deadline counts as still on its way and is not reported.
    return "";
  }

  Result<std::string> QueueMail(const std::string& to, const std::string& subject,
                                const std::string& html, int64_t order_number = 0) {
    store::Write w = MailWrite(to, subject, html, order_number);
    auto committed = store_.Commit({w});
    if (!committed.ok()) return committed.status();
    // Returns the path of the queued document so SendConfirmation can poll its delivery state.
    return w.path;
  }

  // The administrator mail has no order number and its failure is ignored.
  void NotifyAdministrator(const std::string& subject, const std::string& html) {
    (void)QueueMail(settings_.administrator_email, subject, html);
  }

  store::Store& store_;
  standins::CardPayments& payments_;
  // Owned by this object and fixed for its lifetime.
  const PaymentSettings settings_;
};

}  // namespace

void RegisterPaymentFunctions(Registry& registry, store::Store& store,
                              standins::CardPayments& payments, PaymentSettings settings) {
  // One object serves both calls; each registered lambda holds a shared pointer, so it lives as
  // long as either registration.
  auto functions = std::make_shared<PaymentFunctions>(store, payments, std::move(settings));
  registry.Register("chargeAPI-chargeAPI", [functions](const CallContext& c, const json& d) {
    return functions->Charge(c, d);
  });
  registry.Register(
      "confirmPayment-confirmPayment",
      [functions](const CallContext& c, const json& d) { return functions->Confirm(c, d); });
}

}  // namespace kelvra::functions
