/*
 * Tests that CommissionWrites turns one purchase into writes that record commission due to, and
 * paid to, the buyer's upline per month, and that those writes conflict once the books have
 * changed. The fixture opens a fresh store in a per-process temporary folder and seeds a
 * five-agent chain. Buy computes and commits one purchase; Check reads back one expected field or
 * confirms a document is missing. In the first test every purchase is committed and checked in
 * order, so each expectation depends on all the purchases before it.
 */
#include "backend/functions/commissions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <variant>

#include "backend/functions/records.h"
#include "backend/store/path.h"

namespace kelvra::functions {
namespace {

using store::Value;

constexpr store::Timestamp kDecember2026{1796904000, 0};  // 2026-12-10 12:00 UTC
constexpr store::Timestamp kJanuary2027{1799150400, 0};   // 2027-01-05 12:00 UTC

// A field of a document and the value it must have; `absent` for a missing document.
struct Expect {
  std::string path;
  std::string field;
  // The expected value; which alternative it holds decides which accessor Check compares it with.
  std::variant<double, int64_t, bool> value;
  // When set, field and value are ignored and only the document's absence is checked.
  bool absent = false;
};

struct Purchase {
  std::string buyer;
  int64_t units;
  bool commissionable;  // every unit at R120
  store::Timestamp time;
  std::vector<Expect> expect;
};

struct CommissionsTest : ::testing::Test {
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kelvra-commissions-" + std::to_string(::getpid()));
  std::unique_ptr<store::Store> store;

  void SetUp() override {
    // Makes any local-time conversion of the purchase times happen in UTC, so the expected month
    // keys do not depend on the machine's zone.
    setenv("TZ", "UTC", 1);
    tzset();
    // Clears anything left by an earlier run that had the same process id.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    store = std::move(store::Store::Open(dir / "kelvra.db")).value();
    // ann <- ben <- cat <- dan <- eve: eve's parent is dan, her fourth ancestor ann.
    const std::vector<std::string> chain = {"ann", "ben", "cat", "dan", "eve"};
    std::vector<store::Write> writes;
    for (size_t i = 0; i < chain.size(); ++i) {
      store::Write w;
      w.path = "agents/" + chain[i];
      w.fields["agentName"] = Value::String(chain[i]);
      w.fields["agentSurname"] = Value::String("Test");
      // Level 0 is the parent. An agent with fewer than level + 1 predecessors gets an empty
      // string there: eve (i = 4) holds dan, cat, ben, ann, while ben (i = 1) holds only ann.
      for (size_t level = 0; level < 4; ++level) {
        w.fields[kAncestorFields[level]] =
            Value::String(i > level ? chain[i - level - 1] : std::string());
      }
      writes.push_back(w);
    }
    ASSERT_TRUE(store->Commit(writes).ok());
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  void Buy(const Purchase& p) {
    auto buyer = store->Get("agents/" + p.buyer);
    ASSERT_TRUE(buyer.ok() && *buyer);
    // One line item: p.units units at the unit price 12000, which the Purchase comment calls R120,
    // with the default rules.
    auto writes = CommissionWrites(*store, **buyer, {{p.units, 12000, p.commissionable}}, p.time,
                                   CommissionRules{});
    ASSERT_TRUE(writes.ok()) << writes.status().message();
    auto committed = store->Commit(*writes);
    ASSERT_TRUE(committed.ok()) << committed.status().message();
  }

  void Check(const Expect& e) {
    auto doc = store->Get(e.path);
    ASSERT_TRUE(doc.ok());
    if (e.absent) {
      EXPECT_FALSE(doc->has_value()) << e.path;
      return;
    }
    ASSERT_TRUE(doc->has_value()) << e.path;
    // The field name is parsed as a dotted path; a missing field gives nullptr, which fails the
    // assertion below.
    const Value* v = store::GetField((*doc)->fields, *store::FieldPath::Parse(e.field));
    ASSERT_NE(v, nullptr) << e.path << " " << e.field;
    if (const double* d = std::get_if<double>(&e.value)) {
      EXPECT_DOUBLE_EQ(v->as_double(), *d) << e.path << " " << e.field;
    } else if (const int64_t* i = std::get_if<int64_t>(&e.value)) {
      EXPECT_EQ(v->as_integer(), *i) << e.path << " " << e.field;
    } else {
      EXPECT_EQ(v->as_bool(), std::get<bool>(e.value)) << e.path << " " << e.field;
    }
  }
};

TEST_F(CommissionsTest, UplineEarnsByLevelOnceTheyHaveOrderedThreeProducts) {
  // December of 2026 is keyed as month 11 because months count from zero, as the January case at
  // the end expects.
  const std::string dec = "_11_2026";
  // Worked example: eve's two units are R240, and 15, 10 and 5 % of that give the 36, 24 and 12
  // expected for dan, cat and ben.
  const Purchase purchases[] = {
      // eve buys R240: dan 15 %, cat 10 %, ben 5 %, ann (level 4) nothing - all due, none
      // paid, since nobody has ordered three products this month.
      {"eve",
       2,
       true,
       kDecember2026,
       {{"monthlyOrderCount/eve" + dec, "totalProductsOrdered", int64_t{2}},
        {"perAgentMonthlyDoc/dan_eve" + dec, "commissionDue", 36.0},
        {"perAgentMonthlyDoc/dan_eve" + dec, "totalCommission", 0.0},
        {"perAgentMonthlyDoc/cat_eve" + dec, "commissionDue", 24.0},
        {"perAgentMonthlyDoc/ben_eve" + dec, "commissionDue", 12.0},
        {"perAgentMonthlyDoc/ann_eve" + dec, "", 0.0, true},
        {"monthlyCommission/dan" + dec, "", 0.0, true},
        {"commissionYear/2026", "", 0.0, true}}},
      // dan orders his third product: what eve's purchase earned him is paid out.
      {"dan",
       3,
       true,
       kDecember2026,
       {{"perAgentMonthlyDoc/dan_eve" + dec, "totalCommission", 36.0},
        {"monthlyCommission/dan" + dec, "totalCommission", 36.0},
        {"monthlyCommission/dan" + dec, "month", int64_t{11}},
        {"monthlyCommission/dan" + dec, "year", int64_t{2026}},
        {"monthlyCommission/dan" + dec, "isPaid", false},
        {"perAgentMonthlyDoc/cat_dan" + dec, "commissionDue", 54.0},
        {"perAgentMonthlyDoc/cat_dan" + dec, "totalCommission", 0.0},
        {"commissionYear/2026", "year", int64_t{2026}}}},
      // Products that earn no commission still count towards eve's three.
      {"eve",
       1,
       false,
       kDecember2026,
       {{"monthlyOrderCount/eve" + dec, "totalProductsOrdered", int64_t{3}},
        {"perAgentMonthlyDoc/dan_eve" + dec, "commissionDue", 36.0}}},
      // A qualified parent is paid at once.
      {"eve",
       1,
       true,
       kDecember2026,
       {{"perAgentMonthlyDoc/dan_eve" + dec, "totalCommission", 54.0},
        {"monthlyCommission/dan" + dec, "totalCommission", 54.0},
        {"perAgentMonthlyDoc/cat_eve" + dec, "commissionDue", 36.0}}},
      // January is month 0 of the next year, and a new month starts from zero.
      {"eve",
       1,
       true,
       kJanuary2027,
       {{"monthlyOrderCount/eve_0_2027", "totalProductsOrdered", int64_t{1}},
        {"perAgentMonthlyDoc/dan_eve_0_2027", "commissionDue", 18.0},
        {"perAgentMonthlyDoc/dan_eve_0_2027", "totalCommission", 0.0},
        {"perAgentMonthlyDoc/dan_eve_0_2027", "month", int64_t{0}}}},
  };
  // The store is shared across purchases. Dan's three units (R360) give cat 15 % = 54 due. Eve's
  // last December unit (R120) adds 18 to dan's 36 for 54 paid, and adds 12 to cat's 24 for 36 due.
  for (const Purchase& p : purchases) {
    SCOPED_TRACE(p.buyer + " buys " + std::to_string(p.units));
    Buy(p);
    for (const Expect& e : p.expect) Check(e);
  }

  // The year lists December once; dan's level 1 list was marked as changed.
  auto year = store->Get("commissionYear/2026");
  ASSERT_TRUE(year.ok() && *year);
  // Four of the five purchases fall in December, yet the month number must appear only once.
  const auto& months = (*year)->fields.at("months").as_array();
  ASSERT_EQ(months.size(), 1u);
  EXPECT_EQ(months[0].as_integer(), 11);
  auto dan = store->Get("agents/dan");
  // SetUp writes no level…CommissionUpdated fields, so this one can only come from the commission
  // writes. Eve is dan's level-1 child, and dan has no level-2 descendant who bought.
  EXPECT_TRUE((*dan)->fields.count("level1CommissionUpdated"));
  EXPECT_FALSE((*dan)->fields.count("level2CommissionUpdated"));
}

TEST_F(CommissionsTest, WritesConflictWhenTheBooksChangedSinceTheyWereRead) {
  auto eve = store->Get("agents/eve");
  // The writes are computed from the store as it is before the competing order below.
  auto writes = CommissionWrites(*store, **eve, {{1, 12000, true}}, kDecember2026, {});
  ASSERT_TRUE(writes.ok());
  Buy({"eve", 1, true, kDecember2026, {}});  // another order got in first
  // Committing the stale writes must be refused as a conflict rather than applied on top of the
  // newer books.
  auto late = store->Commit(*writes);
  EXPECT_TRUE(IsConflict(late.status()));
}

}  // namespace
}  // namespace kelvra::functions
