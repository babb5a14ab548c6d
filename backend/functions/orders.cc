/*
 * Turns a buyer's (product id, quantity) lines into priced lines from allProducts, sums them into
 * VAT-inclusive totals, and builds the batch for a new order: the counter bump, the
 * orders/{number} document and the commission writes. Each write is guarded, so a concurrent order
 * makes the commit fail instead of overwriting. The caller commits the batch itself and drafts
 * again on a conflict. FormatRand and MakeOrderMail render the same cents for the confirmation
 * mail, and MailWrite queues a mail document.
 */
#include "backend/functions/orders.h"

#include <cstdlib>

#include "backend/functions/records.h"
#include "backend/store/path.h"
#include "common/crypto.h"
#include "common/html.h"

namespace kelvra::functions {

using store::Document;
using store::Map;
using store::Value;

namespace {

// Holds lastOrderNumber; every draft reads it and writes it back under an update-time
// precondition, so two drafts from the same read cannot both commit.
constexpr char kOrderCounter[] = "counters/orders";

}  // namespace

Result<std::vector<PricedLine>> PriceLines(
    store::Store& store, const Document& buyer,
    const std::vector<std::pair<std::string, int64_t>>& lines) {
  // Only the exact text "agent" counts; a missing or any other agentType prices the buyer as a
  // customer.
  const bool agent = TextField(buyer, "agentType") == "agent";
  std::vector<std::string> paths;
  for (const auto& [id, quantity] : lines) {
    // Quantities are checked before any read, so one bad line fails the whole call without
    // touching the store.
    if (quantity < 1) return Status::InvalidArgument("a quantity must be at least 1");
    paths.push_back("allProducts/" + id);
  }
  // Results are used by position, so the i-th entry is the product of lines[i]; one unknown
  // product fails the whole pricing.
  auto products = store.GetAll(paths);
  if (!products.ok()) return products.status();
  std::vector<PricedLine> priced;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::optional<Document>& product = (*products)[i];
    if (!product) return Status::NotFound("the product " + lines[i].first + " is not sold");
    PricedLine line;
    line.product_id = lines[i].first;
    line.product_name = TextField(*product, "productName");
    line.brand_name = TextField(*product, "brandName");
    line.quantity = lines[i].second;
    line.agent_cents = CentsField(*product, "price");
    // A customer pays twice the catalogue price: price 25000 cents gives unit_cents 50000 for a
    // customer and 25000 for an agent, while agent_cents stays 25000 for the commissions.
    line.unit_cents = agent ? line.agent_cents : 2 * line.agent_cents;
    line.commissionable = BoolField(*product, "isCommissionable");
    priced.push_back(std::move(line));
  }
  return priced;
}

OrderTotals Totals(const std::vector<PricedLine>& lines, int64_t delivery_cents) {
  OrderTotals t;
  for (const PricedLine& line : lines) t.items += line.quantity * line.unit_cents;
  // Integer rounding to the nearest cent, with no ties because 115 is odd: items 100 gives (10000
  // + 57) / 115 = 87 and vat 13; items 11500 gives 10000 and vat 1500. Delivery is added after
  // this split, so it is never in sub_total or vat.
  t.sub_total = (t.items * 100 + 57) / 115;  // items / 1.15, rounded to the cent
  t.vat = t.items - t.sub_total;
  t.delivery = delivery_cents;
  t.grand_total = t.items + delivery_cents;
  return t;
}

Result<OrderDraft> DraftOrder(store::Store& store, const Document& buyer,
                              const std::vector<PricedLine>& lines, const OrderTotals& totals,
                              Map extra, store::Timestamp time, const OrderSettings& settings) {
  auto counter = store.Get(kOrderCounter);
  if (!counter.ok()) return counter.status();
  OrderDraft draft;
  draft.number = (*counter ? IntegerField(**counter, "lastOrderNumber") : 0) + 1;
  // With no counter read, the precondition requires the counter to be still absent, so two first
  // orders racing each other also conflict; a missing counter starts numbering at 1.
  draft.writes.push_back(
      ConditionalSet(kOrderCounter, *counter, {{"lastOrderNumber", Value::Integer(draft.number)}}));

  store::Array products;
  std::vector<OrderedUnits> units;
  for (const PricedLine& line : lines) {
    // Stored lines carry the price this buyer paid, in rand; the agent price goes only into
    // `units` for the commission bookkeeping.
    products.push_back(Value::FromMap({{"price", Rand(line.unit_cents)},
                                       {"productName", Value::String(line.product_name)},
                                       {"quantity", Value::Integer(line.quantity)},
                                       {"isCommissionable", Value::Bool(line.commissionable)},
                                       {"productID", Value::String(line.product_id)}}));
    units.push_back({line.quantity, line.agent_cents, line.commissionable});
  }
  // The fixed fields are set after `extra` is moved in, so they replace any same-named keys the
  // caller passed.
  Map order = std::move(extra);
  order["userID"] = Value::String(DocumentId(buyer.path));
  order["orderDate"] = Value::Time(time);
  order["orderNumber"] = Value::Integer(draft.number);
  order["products"] = Value::FromArray(std::move(products));
  order["orderTotals"] = Value::FromMap({{"subTotal", Rand(totals.sub_total)},
                                         {"vatAmount", Rand(totals.vat)},
                                         {"deliveryCost", Rand(totals.delivery)},
                                         {"grandTotal", Rand(totals.grand_total)}});
  // Created with a must-not-exist precondition, so an order number already in use makes the commit
  // fail rather than overwrite that order.
  draft.writes.push_back(
      ConditionalSet("orders/" + std::to_string(draft.number), std::nullopt, std::move(order)));

  // The commission writes are appended to the same batch, so they commit with the order or not at
  // all.
  auto books = CommissionWrites(store, buyer, units, time, settings.commissions);
  if (!books.ok()) return books.status();
  for (auto& w : *books) draft.writes.push_back(std::move(w));
  return draft;
}

std::string FormatRand(int64_t cents) {
  std::string whole = std::to_string(std::llabs(cents) / 100);
  // Inserts a comma every three digits from the right: "1250" becomes "1,250" and "1250000"
  // becomes "1,250,000".
  for (int i = static_cast<int>(whole.size()) - 3; i > 0; i -= 3) whole.insert(i, ",");
  const int64_t part = std::llabs(cents) % 100;
  // The sign comes from `cents` and the digits from its absolute value: -505 gives "-R5.05",
  // 125000 gives "R1,250.00".
  return std::string(cents < 0 ? "-R" : "R") + whole + "." + (part < 10 ? "0" : "") +
         std::to_string(part);
}

OrderMail MakeOrderMail(const Document& buyer, int64_t number, const std::vector<PricedLine>& lines,
                        const OrderTotals& totals, const std::string& delivery_type) {
  std::string rows;
  for (const PricedLine& line : lines) {
    rows += "<tr><td>" + EscapeHtml(line.product_name) + " by " + EscapeHtml(line.brand_name) +
            "</td><td>" + std::to_string(line.quantity) + "</td><td>" +
            FormatRand(line.unit_cents) + "</td></tr>";
  }
  OrderMail mail;
  mail.to = TextField(buyer, "agentEmail");
  mail.subject = "Your Kelvra Perfumes order " + std::to_string(number);
  // Names are HTML-escaped; delivery type "W2P" is worded as a pick-up point and any other type as
  // direct delivery, and each amount goes through FormatRand.
  mail.html = "<h2>Your Kelvra Perfumes Order " + std::to_string(number) + "</h2><p>Dear " +
              EscapeHtml(TextField(buyer, "agentName")) + " " +
              EscapeHtml(TextField(buyer, "agentSurname")) +
              ", thank you for your order. It will be sent by " +
              (delivery_type == "W2P" ? "Pargo Pick-Up Point" : "Direct Delivery") +
              ".</p><table><tr><th>Product</th><th>Quantity</th><th>Price Per Unit</th></tr>" +
              rows + "</table><p>SubTotal: " + FormatRand(totals.sub_total) +
              "<br>VAT Amount: " + FormatRand(totals.vat) +
              "<br>Delivery Cost: " + FormatRand(totals.delivery) +
              "<br>Grand Total: " + FormatRand(totals.grand_total) + "</p>";
  return mail;
}

store::Write MailWrite(const std::string& to, const std::string& subject, const std::string& html,
                       int64_t order_number) {
  store::Array recipients;
  recipients.push_back(Value::String(to));
  Map fields = {{"to", Value::FromArray(std::move(recipients))},
                {"message", Value::FromMap({{"subject", Value::String(subject)},
                                            {"html", Value::String(html)}})}};
  // Only positive order numbers are recorded, so 0 or a negative value leaves the field out.
  if (order_number > 0) fields["orderNumber"] = Value::Integer(order_number);
  // A fresh RandomId under mail/ with a must-not-exist precondition: a clash fails the commit
  // instead of replacing a queued mail.
  return ConditionalSet("mail/" + RandomId(20), std::nullopt, std::move(fields));
}

}  // namespace kelvra::functions
