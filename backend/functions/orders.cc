#include "backend/functions/orders.h"

#include "backend/functions/records.h"
#include "backend/store/path.h"

namespace kelvra::functions {

using store::Document;
using store::Map;
using store::Value;

namespace {

constexpr char kOrderCounter[] = "counters/orders";

}  // namespace

Result<std::vector<PricedLine>> PriceLines(
    store::Store& store, const Document& buyer,
    const std::vector<std::pair<std::string, int64_t>>& lines) {
  const bool agent = TextField(buyer, "agentType") == "agent";
  std::vector<std::string> paths;
  for (const auto& [id, quantity] : lines) {
    if (quantity < 1) return Status::InvalidArgument("a quantity must be at least 1");
    paths.push_back("allProducts/" + id);
  }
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
    line.unit_cents = agent ? line.agent_cents : 2 * line.agent_cents;
    line.commissionable = BoolField(*product, "isCommissionable");
    priced.push_back(std::move(line));
  }
  return priced;
}

OrderTotals Totals(const std::vector<PricedLine>& lines, int64_t delivery_cents) {
  OrderTotals t;
  for (const PricedLine& line : lines) t.items += line.quantity * line.unit_cents;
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
  draft.writes.push_back(ConditionalSet(kOrderCounter, *counter,
                                        {{"lastOrderNumber", Value::Integer(draft.number)}}));

  store::Array products;
  std::vector<OrderedUnits> units;
  for (const PricedLine& line : lines) {
    products.push_back(Value::FromMap({{"price", Rand(line.unit_cents)},
                                       {"productName", Value::String(line.product_name)},
                                       {"quantity", Value::Integer(line.quantity)},
                                       {"isCommissionable", Value::Bool(line.commissionable)},
                                       {"productID", Value::String(line.product_id)}}));
    units.push_back({line.quantity, line.agent_cents, line.commissionable});
  }
  Map order = std::move(extra);
  order["userID"] = Value::String(DocumentId(buyer.path));
  order["orderDate"] = Value::Time(time);
  order["orderNumber"] = Value::Integer(draft.number);
  order["products"] = Value::FromArray(std::move(products));
  order["orderTotals"] = Value::FromMap({{"subTotal", Rand(totals.sub_total)},
                                         {"vatAmount", Rand(totals.vat)},
                                         {"deliveryCost", Rand(totals.delivery)},
                                         {"grandTotal", Rand(totals.grand_total)}});
  draft.writes.push_back(
      ConditionalSet("orders/" + std::to_string(draft.number), std::nullopt, std::move(order)));

  auto books = CommissionWrites(store, buyer, units, time, settings.commissions);
  if (!books.ok()) return books.status();
  for (auto& w : *books) draft.writes.push_back(std::move(w));
  return draft;
}

}  // namespace kelvra::functions
