// Card payment functions: `chargeAPI-chargeAPI` opens a checkout with the card-payment provider
// (here its stand-in) and `confirmPayment-confirmPayment` turns a paid checkout into an order:
// the order and its commissions, the courier booking, the confirmation mail and the removal of
// the paid cart.
#ifndef KELVRA_BACKEND_FUNCTIONS_PAYMENTS_H_
#define KELVRA_BACKEND_FUNCTIONS_PAYMENTS_H_

#include <chrono>
#include <string>

#include "backend/functions/orders.h"
#include "backend/functions/registry.h"
#include "backend/standins/card_payments.h"
#include "backend/standins/courier.h"
#include "backend/store/store.h"

namespace kelvra::functions {

struct PaymentSettings {
  std::string currency = "ZAR";
  int64_t largest_charge_cents = 10'000'000;  // R100,000: anything above is a mistake
  // Told by mail when a paid order needs a person: the order or the courier booking failed.
  std::string administrator_email = "orders@kelvra.local";
  // How long the confirmation waits to learn whether the order mail was delivered.
  std::chrono::milliseconds mail_wait{5000};
  OrderSettings orders;
  standins::CourierSettings courier;
};

// REQUIRES: `store` and `payments` outlive the registry's use of the functions.
void RegisterPaymentFunctions(Registry& registry, store::Store& store,
                              standins::CardPayments& payments, PaymentSettings settings);

}  // namespace kelvra::functions

#endif  // KELVRA_BACKEND_FUNCTIONS_PAYMENTS_H_
