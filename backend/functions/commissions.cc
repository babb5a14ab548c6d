/*
 * Builds, without committing, the store writes that one order causes. Bookkeeper reads current
 * documents from the store, computes new totals and appends writes to a list that Finish returns.
 * CommissionWrites drives it in a fixed order: first the buyer's product count, then a per-agent
 * due for each ancestor level with a positive percent, then the buyer's own pending dues if this
 * order lifts the buyer to the qualifying count, and finally the year record. Reads come from the
 * store and not from the pending writes, so every step sees the state before this order. A failed
 * read returns its status and discards the writes gathered so far.
 */
#include "backend/functions/commissions.h"

#include <ctime>
#include <map>
#include <optional>

#include "backend/functions/records.h"
#include "backend/store/path.h"

namespace kelvra::functions {
namespace {

using store::Document;
using store::FieldPath;
using store::FieldTransform;
using store::Map;
using store::Value;
using store::Write;

// "_{month}_{year}", the tail of every monthly document id.
std::string MonthKey(const Month& m) {
  // The month counts January as 0, so month 2 gives "_2_" followed by the year.
  return "_" + std::to_string(m.month) + "_" + std::to_string(m.year);
}

void AddMonth(Map& fields, const Month& m) {
  fields["month"] = Value::Integer(m.month);
  fields["year"] = Value::Integer(m.year);
}

// Collects the writes of one order in one month. Finish must be called last, because it moves the
// list out.
class Bookkeeper {
 public:
  Bookkeeper(store::Store& store, const CommissionRules& rules, Month month)
      : store_(store), rules_(rules), month_(month), key_(MonthKey(month)) {}

  Result<std::optional<Document>> Read(const std::string& path) { return store_.Get(path); }

  // Raises the agent's product count; returns the counts before and after.
  Result<std::pair<int64_t, int64_t>> CountProducts(const std::string& agent_id, int64_t units) {
    // For example, a stored count of 2 plus 3 units writes 5 and returns (2, 5).
    const std::string path = "monthlyOrderCount/" + agent_id + key_;
    auto read = Read(path);
    if (!read.ok()) return read.status();
    // A missing document counts as 0 products.
    const int64_t before = *read ? IntegerField(**read, "totalProductsOrdered") : 0;
    Map fields = {{"agentId", Value::String(agent_id)},
                  {"totalProductsOrdered", Value::Integer(before + units)}};
    AddMonth(fields, month_);
    writes_.push_back(ConditionalSet(path, *read, std::move(fields)));
    return std::make_pair(before, before + units);
  }

  Result<int64_t> ProductsOrdered(const std::string& agent_id) {
    auto read = Read("monthlyOrderCount/" + agent_id + key_);
    if (!read.ok()) return read.status();
    return *read ? IntegerField(**read, "totalProductsOrdered") : 0;
  }

  // Adds `due_cents` of commission that `sender_id`'s purchases of `purchase_cents` earn the
  // receiver at `level` (1-4), paid out only if `qualified`.
  Status AddDue(const Document& receiver, const std::string& sender_id, int level,
                int64_t purchase_cents, int64_t due_cents, bool qualified) {
    const std::string receiver_id = DocumentId(receiver.path);
    // There is one document per receiver, sender and month, for example
    // perAgentMonthlyDoc/{receiver}_{sender}_{month}_{year}.
    const std::string path = "perAgentMonthlyDoc/" + receiver_id + "_" + sender_id + key_;
    auto read = Read(path);
    if (!read.ok()) return read.status();
    const Document empty;
    const Document& old = *read ? **read : empty;
    // Dues accumulate whether or not the receiver qualifies, while totalCommission holds what was
    // earned: 0 before qualifying and all dues after. For example, an old due of 1000 with 0
    // earned, plus 500 now qualified, gives due 1500, earned 1500 and a credit of 1500, which
    // releases the earlier 1000 too.
    const int64_t due = CentsField(old, "commissionDue") + due_cents;
    const int64_t earned = qualified ? due : 0;
    Map fields = {{"receiverId", Value::String(receiver_id)},
                  {"senderId", Value::String(sender_id)},
                  {"level", Value::Integer(level)},
                  {"purchases", Rand(CentsField(old, "purchases") + purchase_cents)},
                  {"commissionDue", Rand(due)},
                  {"totalCommission", Rand(earned)}};
    AddMonth(fields, month_);
    writes_.push_back(ConditionalSet(path, *read, std::move(fields)));
    const int64_t change = earned - CentsField(old, "totalCommission");
    // Only a real change in earnings reaches monthlyCommission, so a receiver who has not
    // qualified gets no commission writes.
    return change == 0 ? Status::Ok() : Credit(receiver, {level}, change);
  }

  // A receiver who has just qualified earns everything that was due to them this month.
  Status PayOutDue(const Document& receiver) {
    const std::string receiver_id = DocumentId(receiver.path);
    store::Query query;
    query.collection_id = "perAgentMonthlyDoc";
    const auto equal = [](const char* field, Value v) {
      return store::Filter{*FieldPath::Parse(field), store::Operator::kEqual, std::move(v), {}};
    };
    // A composite of three equality filters on the receiver, the month and the year; the leading
    // fields are left empty.
    query.where = store::Filter{
        {},
        {},
        {},
        {equal("receiverId", Value::String(receiver_id)),
         equal("month", Value::Integer(month_.month)), equal("year", Value::Integer(month_.year))}};
    auto found = store_.RunQuery(query);
    if (!found.ok()) return found.status();
    int64_t change = 0;
    std::vector<int> levels;
    for (const Document& doc : *found) {
      const int64_t due = CentsField(doc, "commissionDue");
      const int64_t earned = CentsField(doc, "totalCommission");
      // Fully paid documents are skipped. For example, documents with due 900 and earned 0 and
      // with due 300 and earned 300 give one update, a change of 900, and only the first
      // document's level.
      if (due == earned) continue;
      writes_.push_back(ConditionalSet(doc.path, doc, {{"totalCommission", Rand(due)}}));
      change += due - earned;
      levels.push_back(static_cast<int>(IntegerField(doc, "level")));
    }
    return change == 0 ? Status::Ok() : Credit(receiver, levels, change);
  }

  std::vector<Write> Finish() {
    // The year record is touched only when some commission moved.
    if (credited_) {
      // The year lists the months that have commissions.
      Write year;
      year.path = "commissionYear/" + std::to_string(month_.year);
      year.fields["year"] = Value::Integer(month_.year);
      // The mask holds only "year", so the write sets just that field. The append-missing
      // transform adds the month to months only if it is absent.
      year.update_mask = std::vector<FieldPath>{*FieldPath::Parse("year")};
      store::Array months;
      months.push_back(Value::Integer(month_.month));
      year.transforms.push_back({*FieldPath::Parse("months"), FieldTransform::Kind::kAppendMissing,
                                 Value::FromArray(std::move(months))});
      writes_.push_back(std::move(year));
    }
    return std::move(writes_);
  }

 private:
  // Moves the receiver's monthly commission by `change_cents` and stamps the levels whose
  // per-agent commissions changed, so their downline lists are read again.
  Status Credit(const Document& receiver, const std::vector<int>& levels, int64_t change_cents) {
    const std::string receiver_id = DocumentId(receiver.path);
    const std::string path = "monthlyCommission/" + receiver_id + key_;
    auto read = Read(path);
    if (!read.ok()) return read.status();
    // The names are refreshed on every credit. receiverId, isPaid = false and the month fields go
    // into the write only when the document is new.
    Map fields = {{"totalCommission",
                   Rand((*read ? CentsField(**read, "totalCommission") : 0) + change_cents)},
                  {"agentName", Value::String(TextField(receiver, "agentName"))},
                  {"agentSurname", Value::String(TextField(receiver, "agentSurname"))}};
    if (!*read) {
      fields["receiverId"] = Value::String(receiver_id);
      fields["isPaid"] = Value::Bool(false);
      AddMonth(fields, month_);
    }
    writes_.push_back(ConditionalSet(path, *read, std::move(fields)));

    Write stamp;
    stamp.path = receiver.path;
    // An empty mask sets no fields, so the stamp only applies the server-time transforms. Its
    // exists precondition makes the commit fail if the agent's document has gone.
    stamp.update_mask = std::vector<FieldPath>{};
    for (int level : levels) {
      // Levels outside 1 to 4 are skipped; with none left, the stamp still checks that the
      // document exists.
      if (level < 1 || level > 4) continue;
      stamp.transforms.push_back(
          {*FieldPath::Parse("level" + std::to_string(level) + "CommissionUpdated"),
           FieldTransform::Kind::kServerTime, Value()});
    }
    stamp.precondition.kind = store::Precondition::Kind::kExists;
    stamp.precondition.exists = true;
    writes_.push_back(std::move(stamp));
    credited_ = true;
    return Status::Ok();
  }

  store::Store& store_;
  const CommissionRules& rules_;
  const Month month_;
  const std::string key_;
  std::vector<Write> writes_;
  bool credited_ = false;
};

}  // namespace

// Uses the process's local time zone through localtime_r; tm_mon is already 0-based and tm_year
// counts from 1900.
Month LocalMonth(store::Timestamp time) {
  const std::time_t seconds = static_cast<std::time_t>(time.seconds);
  std::tm local{};
  localtime_r(&seconds, &local);
  return Month{local.tm_mon, local.tm_year + 1900};
}

Result<std::vector<Write>> CommissionWrites(store::Store& store, const Document& buyer,
                                            const std::vector<OrderedUnits>& lines,
                                            store::Timestamp order_time,
                                            const CommissionRules& rules) {
  // Every unit counts toward the buyer's product total, but only commissionable lines count toward
  // commissions. For example, 2 commissionable units at 1000 cents plus 1 other unit give 3 units
  // and 2000 cents.
  int64_t units = 0;
  int64_t commissionable_cents = 0;
  for (const OrderedUnits& line : lines) {
    units += line.quantity;
    if (line.commissionable) commissionable_cents += line.quantity * line.agent_price_cents;
  }
  const std::string buyer_id = DocumentId(buyer.path);
  Bookkeeper books(store, rules, LocalMonth(order_time));

  auto counts = books.CountProducts(buyer_id, units);
  if (!counts.ok()) return counts.status();

  for (size_t i = 0; i < kAncestorFields.size(); ++i) {
    const std::string receiver_id = TextField(buyer, kAncestorFields[i]);
    const int percent = rules.percent_by_level[i];
    // An ancestor with an empty id, a level with a non-positive percent, or an order with nothing
    // commissionable skips the level.
    if (receiver_id.empty() || percent <= 0 || commissionable_cents <= 0) continue;
    auto receiver = books.Read("agents/" + receiver_id);
    if (!receiver.ok()) return receiver.status();
    if (!*receiver) continue;  // an ancestor whose record is gone earns nothing
    auto ordered = books.ProductsOrdered(receiver_id);
    if (!ordered.ok()) return ordered.status();
    // Rounds to the nearest cent, with halves going up: 1999 cents at 15% is 29985, plus 50 is
    // 30035, which divides to 300.
    const int64_t due = (commissionable_cents * percent + 50) / 100;
    Status s = books.AddDue(**receiver, buyer_id, static_cast<int>(i) + 1, commissionable_cents,
                            due, *ordered >= rules.qualifying_products);
    if (!s.ok()) return s;
  }

  const auto [before, after] = *counts;
  // Only the order that crosses the threshold pays out the buyer's earlier dues. With the
  // threshold at 3, a count going from 1 to 3 pays out, while a count already at 3 does not, since
  // those dues were paid as they accrued in AddDue.
  if (before < rules.qualifying_products && after >= rules.qualifying_products) {
    Status s = books.PayOutDue(buyer);
    if (!s.ok()) return s;
  }
  return books.Finish();
}

}  // namespace kelvra::functions
