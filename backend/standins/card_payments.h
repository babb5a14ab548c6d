// Stand-in for the card-payment provider: checkouts opened by the backend, the provider's card
// widget script that the client loads, and the card check behind it. No card detail is kept:
// a checkout records only the outcome, the brand and the last four digits.
//
// A checkout is the document paymentCheckouts/{id} (no client may read or write it):
//   uid, amount (rand), currency, paymentType, mode, created,
//   state: "open" -> "paid" | "declined" (by the widget) -> "confirmed" | "refunded" (by the
//          payment confirmation), or "expired" when paid after its lifetime,
//   resultCode, resultDescription, cardBrand, cardLast4; orderNumber once confirmed.
#ifndef KELVRA_BACKEND_STANDINS_CARD_PAYMENTS_H_
#define KELVRA_BACKEND_STANDINS_CARD_PAYMENTS_H_

#include <httplib.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "backend/store/store.h"
#include "common/status.h"

namespace kelvra::standins {

inline constexpr char kCheckoutCollection[] = "paymentCheckouts";

struct CardPaymentSettings {
  // This card number (any expiry and CVV) is declined: a switch for tests. Every other card
  // that passes the checks is accepted.
  std::string declining_card = "4000000000000002";
  // A checkout not paid within this time can no longer be paid.
  int64_t checkout_lifetime_seconds = 30 * 60;
};

// The card as the widget submits it.
struct Card {
  std::string brand;  // "VISA", "MASTER" or "AMEX"
  std::string number;
  int expiry_month = 0;  // 1-12
  int expiry_year = 0;   // four digits
  std::string cvv;
  std::string holder;
};

// "" when the card may be charged at local time `now_seconds`, else the message the widget
// shows: the number must pass the Luhn check and match the brand, the expiry must not be past,
// the CVV has 3 digits (4 for AMEX), and the holder must be named.
std::string CardProblem(const Card& card, int64_t now_seconds);

// Whether `id` has the form of a checkout id (so it can be placed in a script or a path).
bool IsCheckoutId(std::string_view id);

class CardPayments {
 public:
  // REQUIRES: `store` outlives this object and the server it registers routes on.
  CardPayments(store::Store& store, CardPaymentSettings settings = {});

  // Opens a checkout of `amount_cents` (> 0) for the account `uid`; its id.
  Result<std::string> OpenCheckout(const std::string& uid, int64_t amount_cents,
                                   const std::string& currency, const std::string& payment_type,
                                   const std::string& mode);

  // GET  /v1/paymentWidgets.js?checkoutId=ID  the widget script: draws a card form into every
  //      form.paymentWidgets (brands from data-brands; window.wpwlOptions.style "card" or
  //      "plain" and iFrameStyles honoured), checks the card, submits it, then sends the page
  //      to the form's action with ?id=ID.
  // POST /v1/checkouts/ID/payment  JSON Card fields (brand, number, holder, expiryMonth,
  //      expiryYear, cvv): pays an open checkout. 200 {result:{code, description}} when the
  //      outcome (paid or declined) is recorded; 400 for a card that fails the checks; 404
  //      unknown checkout; 409 already processed or expired.
  void RegisterRoutes(httplib::Server& server);

 private:
  void ServeWidget(const httplib::Request& req, httplib::Response& res);
  void Pay(const std::string& id, const httplib::Request& req, httplib::Response& res);

  store::Store& store_;
  const CardPaymentSettings settings_;
};

}  // namespace kelvra::standins

#endif  // KELVRA_BACKEND_STANDINS_CARD_PAYMENTS_H_
