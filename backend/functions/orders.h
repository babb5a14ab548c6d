// Orders: pricing a buyer's lines from the catalogue, the totals, and the writes that create an
// order with the next order number and its commission bookkeeping. Used by the payment
// confirmation and by the demo seeder, so both keep the books the same way.
#ifndef KELVRA_BACKEND_FUNCTIONS_ORDERS_H_
#define KELVRA_BACKEND_FUNCTIONS_ORDERS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "backend/functions/commissions.h"
#include "backend/store/document.h"
#include "backend/store/store.h"
#include "common/status.h"

namespace kelvra::functions {

struct PricedLine {
  std::string product_id;
  std::string product_name;
  std::string brand_name;
  int64_t quantity = 0;
  int64_t unit_cents = 0;   // what this buyer pays per unit
  int64_t agent_cents = 0;  // the catalogue (agent) price
  bool commissionable = false;
};

// Amounts in cents. Prices include VAT at 15 %: sub_total = items / 1.15 and vat = items -
// sub_total, so the two always add up to what was paid for the items.
struct OrderTotals {
  int64_t items = 0;
  int64_t sub_total = 0;
  int64_t vat = 0;
  int64_t delivery = 0;
  int64_t grand_total = 0;
};

struct OrderSettings {
  int64_t delivery_fee_cents = 9000;
  CommissionRules commissions;
};

// Prices (product id, quantity) lines at today's catalogue: agents pay the catalogue price,
// everyone else twice it. NotFound when a product is not in the catalogue, InvalidArgument for
// a quantity below 1.
Result<std::vector<PricedLine>> PriceLines(
    store::Store& store, const store::Document& buyer,
    const std::vector<std::pair<std::string, int64_t>>& lines);

OrderTotals Totals(const std::vector<PricedLine>& lines, int64_t delivery_cents);

struct OrderDraft {
  int64_t number = 0;
  std::vector<store::Write> writes;
};

// The writes that create orders/{next number} for `buyer` at `time` - userID, orderDate,
// products, orderNumber, totals and `extra` fields - raise the order counter and book the
// commissions. Commit them in one commit (with any writes of the caller); on a conflict
// (IsConflict) draft again.
Result<OrderDraft> DraftOrder(store::Store& store, const store::Document& buyer,
                              const std::vector<PricedLine>& lines, const OrderTotals& totals,
                              store::Map extra, store::Timestamp time,
                              const OrderSettings& settings);

// The order confirmation mail.
struct OrderMail {
  std::string to;
  std::string subject;
  std::string html;
};
OrderMail MakeOrderMail(const store::Document& buyer, int64_t number,
                        const std::vector<PricedLine>& lines, const OrderTotals& totals,
                        const std::string& delivery_type);

// A new document of the mail queue (mail/{random id}); `order_number` 0 leaves orderNumber out.
store::Write MailWrite(const std::string& to, const std::string& subject, const std::string& html,
                       int64_t order_number);

// Money as the client shows it: "R1,250.00".
std::string FormatRand(int64_t cents);

}  // namespace kelvra::functions

#endif  // KELVRA_BACKEND_FUNCTIONS_ORDERS_H_
