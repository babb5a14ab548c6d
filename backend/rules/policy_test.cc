/*
 * Tests the access policy as a table: each row is one read, query, commit or storage check paired
 * with the set of callers it must pass for, and every row is run as each of five callers against a
 * store seeded once per test. Reads go through CheckRead with the stored document, queries through
 * CheckQuery and then CheckRead for each document returned, and commits through the store's Commit
 * with CheckWrite as its per-write check. Every commit row ends as a dry run, so no row changes
 * what a later row sees. A row passes when the status code is OK exactly for the callers in its
 * set and PermissionDenied for all others.
 */
#include "backend/rules/policy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/auth/test_server.h"

namespace kelvra::rules {
namespace {

using store::FieldPath;
using store::Map;
using store::Value;
using store::Write;

// One-letter builders keep the rows short; P calls value() on the parse result, so it expects a
// valid field path text.
Value S(std::string s) { return Value::String(std::move(s)); }
Value B(bool b) { return Value::Bool(b); }
Value I(int64_t i) { return Value::Integer(i); }
FieldPath P(std::string_view text) { return FieldPath::Parse(text).value(); }

// The callers every row is asked for, one bit each, so a row names its allowed callers as a set.
// The ancestor is the owner's grandparent; the administrator has agents/{uid}.isAdmin.
enum Who : unsigned { kSignedOut = 1, kOwner = 2, kOther = 4, kAncestor = 8, kAdmin = 16 };
// kNobody is the empty set, for rows no caller may perform; kSignedIn is every caller with an
// identity, and kAnyone adds the signed-out one, which makes it 31.
constexpr unsigned kNobody = 0;
constexpr unsigned kSignedIn = kOwner | kOther | kAncestor | kAdmin;
constexpr unsigned kAnyone = kSignedIn | kSignedOut;

Caller As(std::string uid) { return auth::Identity{.uid = std::move(uid), .email = ""}; }
const std::vector<std::pair<Who, Caller>>& Callers() {
  // Allocated once and never freed, so the static list is never destroyed at exit; the list's
  // order is the order in which each row is tried. Each uid has a seeded agents document, and only
  // the kAdmin caller's has isAdmin true.
  static const auto* callers = new std::vector<std::pair<Who, Caller>>{{kSignedOut, std::nullopt},
                                                                       {kOwner, As("alice")},
                                                                       {kOther, As("bob")},
                                                                       {kAncestor, As("carol")},
                                                                       {kAdmin, As("dan")}};
  return *callers;
}
// Gives "nobody" for the signed-out caller; it is used in failure messages and as the userID of
// the sale a signed-out caller builds for itself.
std::string Uid(const Caller& caller) { return caller ? caller->uid : "nobody"; }

// The owner's agent record; its grandparentId is the kAncestor caller's uid, matching the row that
// lets that caller read agents/alice. The merge rows reuse this record with one field changed.
Map AliceRecord() {
  return {{"isAdmin", B(false)},
          {"referralCode", S("ALICE1")},
          {"parentId", S("erin")},
          {"grandparentId", S("carol")},
          {"target", S("device-1")}};
}

// A write with no update mask, in contrast with Merge below.
Write Set(std::string path, Map fields) {
  return {.path = std::move(path), .fields = std::move(fields)};
}
// setDoc(..., {merge: true}) and updateDoc: only the named fields are written.
Write Merge(std::string path, Map fields) {
  Write w = Set(std::move(path), std::move(fields));
  // emplace makes an empty mask rather than none, so even a Merge with no fields carries a mask;
  // each top-level field name then becomes one mask path.
  w.update_mask.emplace();
  for (const auto& [name, value] : w.fields) w.update_mask->push_back(P(name));
  return w;
}
Write Delete(std::string path) { return {.kind = Write::Kind::kDelete, .path = std::move(path)}; }
// updateDoc(ref, {field: increment(by)}) as the SDK sends it: an empty mask, one transform.
Write Increment(std::string path, std::string_view field, int64_t by) {
  // Built from an empty merge, so the mask is present but empty, and the exists precondition makes
  // the write fail when the document is missing.
  Write w = Merge(std::move(path), {});
  w.transforms.push_back(
      {.field = P(field), .kind = store::FieldTransform::Kind::kIncrement, .operand = I(by)});
  w.precondition = {.kind = store::Precondition::Kind::kExists, .exists = true};
  return w;
}

store::Filter Equal(std::string_view field, Value value) {
  return {.field = P(field), .op = store::Operator::kEqual, .value = std::move(value)};
}
// where defaults to no filter; Group sets all_descendants, so its query spans every collection
// with that id at any depth.
store::Query Collection(std::string id, std::optional<store::Filter> where = std::nullopt) {
  return {.collection_id = std::move(id), .where = std::move(where)};
}
store::Query Group(std::string id) {
  return {.collection_id = std::move(id), .all_descendants = true};
}

// Each test opens a fresh store in its own temporary directory, seeds it in one commit and builds
// a Policy over it; the Op builders capture this, so they run against that store.
class PolicyTest : public ::testing::Test {
 protected:
  // One operation as some caller asks it; the status is OK or the policy's refusal.
  struct Op {
    std::string name;
    std::function<Status(const Caller&)> run;
  };
  struct Row {
    Op op;
    unsigned allowed;  // a set of Who
  };

  void SetUp() override {
    auto opened = store::Store::Open(dir_.path() / "kelvra.db");
    ASSERT_TRUE(opened.ok()) << opened.status().ToString();
    store_ = std::move(opened).value();
    policy_ = std::make_unique<Policy>(*store_);
    // Committed without a check function; it holds the agent records the callers' uids point at,
    // plus at least one document, or nested document, for each collection the rows touch.
    auto seeded = store_->Commit({
        Set("agents/alice", AliceRecord()),
        Set("agents/bob", {{"isAdmin", B(false)}, {"referralCode", S("BOB1")}}),
        Set("agents/carol", {{"isAdmin", B(false)}, {"referralCode", S("CAROL1")}}),
        Set("agents/dan", {{"isAdmin", B(true)}, {"referralCode", S("DAN1")}}),
        Set("allProducts/p1", {{"name", S("Rose")}, {"stockQuantity", I(10)}, {"price", I(50)}}),
        Set("shoppingCarts/alice", {{"count", I(1)}}),
        Set("shoppingCarts/alice/cartProducts/c1", {{"productId", S("p1")}}),
        Set("orders/1", {{"userID", S("alice")}}),
        Set("monthlyCommission/alice_3_2024", {{"isPaid", B(false)}, {"amount", I(10)}}),
        Set("monthlyCommission/alicex_3_2024", {{"isPaid", B(false)}}),
        Set("perAgentMonthlyDoc/alice_bob_3_2024", {{"amount", I(3)}}),
        Set("monthlyOrderCount/alice_3_2024", {{"count", I(2)}}),
        Set("commissionYear/2024", {{"total", I(100)}}),
        Set("mail/m1", {{"to", S("alice@example.com")}}),
        Set("sales/1", {{"userID", S("alice")}, {"total", I(1)}}),
        Set("sales/1/saleProducts/l1", {{"quantity", I(1)}}),
        Set("saleNumbers/current", {{"saleNumber", I(5)}}),
        Set("capture/c1/herProducts/h1", {{"name", S("Iris")}}),
        Set("unlisted/x", {{"n", I(1)}}),
    });
    ASSERT_TRUE(seeded.ok()) << seeded.status().ToString();
  }

  Op Read(std::string path) {
    // path is captured by value so the op can run after this call returns. A store error is
    // returned as it is, and since it is neither OK nor PermissionDenied the row fails.
    return {"read " + path, [this, path](const Caller& caller) {
              auto doc = store_->Get(path);
              if (!doc.ok()) return doc.status();
              // *doc is the optional document; a missing one is passed as null, an existing one as
              // a pointer valid only for this call.
              return policy_->CheckRead(caller, path, *doc ? &**doc : nullptr, nullptr);
            }};
  }

  // As the query endpoints do it: the query as a whole, then every document it returns.
  Op Query(std::string name, store::Query query) {
    // CheckQuery comes first, so a refused query never runs; then every returned document is
    // checked with the query passed along, and the first refusal becomes the result.
    return {"query " + name, [this, query](const Caller& caller) {
              if (Status s = policy_->CheckQuery(caller, query); !s.ok()) return s;
              auto docs = store_->RunQuery(query);
              if (!docs.ok()) return docs.status();
              for (const auto& doc : *docs) {
                Status s = policy_->CheckRead(caller, doc.path, &doc, &query);
                if (!s.ok()) return s;
              }
              return Status::Ok();
            }};
  }

  // A commit checked with the store's own in-commit reader. The writes may depend on who
  // commits them (a sale names its agent).
  Op Commit(std::string name, std::function<std::vector<Write>(const Caller&)> writes) {
    return {
        "commit " + name, [this, writes](const Caller& caller) {
          // The batch is built for this caller before the commit starts, so a write may name the
          // committing caller's own uid.
          const std::vector<Write> batch = writes(caller);
          // Counts the writes that passed. Example: in a two-write batch, the first passing write
          // returns OK and makes this 1; the second makes it 2 and returns the dry-run status,
          // which aborts the commit.
          size_t checked = 0;
          auto committed =
              store_->Commit(batch, [&](const Write& write, const store::Change& change,
                                        const store::Store::Reader& read) {
                Status s = policy_->CheckWrite(caller, write, change, read);
                // Refusing the last write once it has passed keeps the seeded documents
                // unchanged for every other row.
                if (s.ok() && ++checked == batch.size()) return Status(kDryRun, "dry run");
                return s;
              });
          // An OK commit means the last write was never refused; it is reported as Internal, so
          // the row fails whatever it expects.
          if (committed.ok()) return Status::Internal("a dry run committed");
          // Code and message must both match, so a kAborted that comes from the store or the
          // policy is returned as it is and not counted as a pass.
          if (committed.status().code() == kDryRun && committed.status().message() == "dry run") {
            return Status::Ok();
          }
          return committed.status();
        }};
  }
  // For batches that do not depend on who commits them.
  Op Commit(std::string name, std::vector<Write> writes) {
    return Commit(std::move(name), [writes](const Caller&) { return writes; });
  }

  Op Storage(bool upload, std::string object) {
    return {(upload ? "upload " : "storage read ") + object,
            [this, upload, object](const Caller& caller) {
              return policy_->CheckStorage(caller, upload, object);
            }};
  }

  // kAborted marks the deliberate refusal; the message comparison in Commit tells it apart from
  // any other abort.
  static constexpr StatusCode kDryRun = StatusCode::kAborted;

  testing::TempDir dir_;
  std::unique_ptr<store::Store> store_;
  std::unique_ptr<Policy> policy_;
};

// One test walks the whole table; EXPECT_EQ keeps going after a mismatch, so every failing row and
// caller is reported.
TEST_F(PolicyTest, GrantsEachCallerWhatTheAccessTableGrants) {
  // Two copies of the owner's record: one changes only target, the other also sets isAdmin, so the
  // two merge rows differ in a single field.
  Map alice_with_target = AliceRecord();
  alice_with_target["target"] = S("device-2");
  Map alice_as_admin = alice_with_target;
  alice_as_admin["isAdmin"] = B(true);
  // An OR whose second branch is not bound to a referral code, while the AND below is bound
  // through its first child.
  const store::Filter referral_or_admin{
      .children = {Equal("referralCode", S("ALICE1")), Equal("isAdmin", B(true))},
      .disjunction = true};
  const store::Filter referral_and_agent{
      .children = {Equal("referralCode", S("ALICE1")), Equal("isAdmin", B(false))}};
  // The sale names whoever commits it, so each signed-in caller creates a sale of its own in the
  // same batch as its line.
  const auto own_sale_with_line = [](const Caller& caller) {
    return std::vector<Write>{Set("sales/2", {{"userID", S(Uid(caller))}}),
                              Set("sales/2/saleProducts/l1", {{"quantity", I(2)}})};
  };
  // One write that both increments stockQuantity and sets name; assigning the mask replaces
  // Increment's empty one, so name is the only masked field.
  Write stock_and_name = Increment("allProducts/p1", "stockQuantity", -1);
  stock_and_name.fields["name"] = S("Lily");
  stock_and_name.update_mask = {P("name")};

  // Each row pairs one operation with the callers it must pass for. The monthlyCommission rows
  // expect the id alicex_3_2024 to be refused to the owner although it begins with the owner's
  // uid. The two new-sale rows differ only in whom the sale names: naming the committing caller
  // lets every signed-in caller pass, naming alice lets only the owner pass.
  const Row rows[] = {
      // agents: oneself, the downline (alice's grandparent is carol), administrators.
      {Read("agents/alice"), kOwner | kAncestor | kAdmin},
      {Read("agents/bob"), kOther | kAdmin},
      {Query("agents referralCode ==", Collection("agents", Equal("referralCode", S("ALICE1")))),
       kAnyone},
      {Query("agents referralCode == AND isAdmin ==", Collection("agents", referral_and_agent)),
       kAnyone},
      // Every branch of an OR must be bound to a code, or the lookup lists administrators.
      {Query("agents referralCode == OR isAdmin ==", Collection("agents", referral_or_admin)),
       kAdmin},
      {Query("agents isAdmin ==", Collection("agents", Equal("isAdmin", B(false)))), kAdmin},
      {Commit("agents merge of the unchanged record plus target",
              {Merge("agents/alice", alice_with_target)}),
       kOwner},
      {Commit("agents merge setting isAdmin", {Merge("agents/alice", alice_as_admin)}), kNobody},
      {Commit("agents referralCode change", {Merge("agents/alice", {{"referralCode", S("X")}})}),
       kNobody},
      {Commit("agents create", {Set("agents/zed", {{"target", S("d")}})}), kNobody},
      {Commit("agents delete", {Delete("agents/alice")}), kNobody},

      {Read("allProducts/p1"), kSignedIn},
      {Query("allProducts", Collection("allProducts")), kSignedIn},
      // Refused as a whole, so that not even an empty result answers a signed-out caller.
      {Query("allProducts without a match", Collection("allProducts", Equal("name", S("none")))),
       kSignedIn},
      {Commit("allProducts increment of stockQuantity",
              {Increment("allProducts/p1", "stockQuantity", -1)}),
       kSignedIn},
      {Commit("allProducts stockQuantity set directly",
              {Merge("allProducts/p1", {{"stockQuantity", I(9)}})}),
       kAdmin},
      {Commit("allProducts increment plus a name change", {stock_and_name}), kAdmin},
      {Commit("allProducts increment of price", {Increment("allProducts/p1", "price", 1)}), kAdmin},
      {Commit("allProducts create", {Set("allProducts/p2", {{"stockQuantity", I(1)}})}), kAdmin},

      {Read("shoppingCarts/alice"), kOwner | kAdmin},
      {Read("shoppingCarts/alice/cartProducts/c1"), kOwner | kAdmin},
      {Query("group cartProducts", Group("cartProducts")), kOwner | kAdmin},
      {Commit("cart line create", {Set("shoppingCarts/alice/cartProducts/c2", {{"n", I(1)}})}),
       kOwner},
      {Commit("cart line delete", {Delete("shoppingCarts/alice/cartProducts/c1")}), kOwner},

      {Read("orders/1"), kOwner | kAdmin},
      {Query("orders userID ==", Collection("orders", Equal("userID", S("alice")))),
       kOwner | kAdmin},
      {Commit("orders update", {Merge("orders/1", {{"status", S("paid")}})}), kNobody},
      {Commit("orders create", {Set("orders/2", {{"userID", S("alice")}})}), kNobody},

      {Read("monthlyCommission/alice_3_2024"), kOwner | kAdmin},
      {Read("monthlyCommission/alicex_3_2024"), kAdmin},
      {Commit("monthlyCommission isPaid",
              {Merge("monthlyCommission/alice_3_2024", {{"isPaid", B(true)}})}),
       kAdmin},
      {Commit("monthlyCommission amount",
              {Merge("monthlyCommission/alice_3_2024", {{"amount", I(99)}})}),
       kNobody},
      {Read("perAgentMonthlyDoc/alice_bob_3_2024"), kOwner | kAdmin},
      {Commit("perAgentMonthlyDoc update",
              {Merge("perAgentMonthlyDoc/alice_bob_3_2024", {{"amount", I(4)}})}),
       kNobody},
      {Read("monthlyOrderCount/alice_3_2024"), kOwner | kAdmin},

      {Read("commissionYear/2024"), kAdmin},
      {Query("commissionYear", Collection("commissionYear")), kAdmin},
      {Commit("commissionYear update", {Merge("commissionYear/2024", {{"total", I(1)}})}), kNobody},
      {Read("mail/m1"), kAdmin},
      {Query("mail", Collection("mail")), kAdmin},
      {Query("mail without a match", Collection("mail", Equal("to", S("none")))), kAdmin},
      {Commit("mail create", {Set("mail/m2", {{"to", S("bob@example.com")}})}), kAdmin},

      {Read("sales/1"), kOwner | kAdmin},
      {Read("sales/1/saleProducts/l1"), kOwner | kAdmin},
      {Commit("sales update", {Merge("sales/1", {{"total", I(2)}})}), kOwner},
      {Commit("sales handed to another agent", {Merge("sales/1", {{"userID", S("bob")}})}),
       kNobody},
      {Commit("sale line under an existing sale",
              {Set("sales/1/saleProducts/l2", {{"quantity", I(1)}})}),
       kOwner},
      // The line is judged by the sale as this same commit leaves it, not as stored.
      {Commit("a new sale of the caller's own with its line", own_sale_with_line), kSignedIn},
      {Commit("a new sale of alice's with its line",
              {Set("sales/2", {{"userID", S("alice")}}),
               Set("sales/2/saleProducts/l1", {{"quantity", I(2)}})}),
       kOwner},

      {Read("saleNumbers/current"), kSignedIn},
      {Commit("saleNumbers next", {Merge("saleNumbers/current", {{"saleNumber", I(6)}})}),
       kSignedIn},
      {Commit("saleNumbers other field", {Merge("saleNumbers/current", {{"note", S("x")}})}),
       kNobody},
      {Read("capture/c1/herProducts/h1"), kSignedIn},
      {Query("group herProducts", Group("herProducts")), kSignedIn},
      {Commit("herProducts write", {Merge("capture/c1/herProducts/h1", {{"name", S("x")}})}),
       kNobody},
      {Read("unlisted/x"), kNobody},
      {Commit("unlisted write", {Set("unlisted/y", {})}), kNobody},

      {Storage(false, "images/rose.jpg"), kSignedIn},
      {Storage(true, "images/rose.jpg"), kAdmin},
      {Storage(false, "private/rose.jpg"), kNobody},
  };

  // A row passes for a caller exactly when that caller's bit is in its set: kOwner | kAdmin is 18,
  // so the owner (2) is expected OK and kOther (4) PermissionDenied.
  for (const auto& [op, allowed] : rows) {
    for (const auto& [who, caller] : Callers()) {
      const Status status = op.run(caller);
      const StatusCode expected = (allowed & who) ? StatusCode::kOk : StatusCode::kPermissionDenied;
      // Code names are compared so failures read as text; the message names the row, the caller's
      // uid and the full status.
      EXPECT_EQ(StatusCodeName(status.code()), StatusCodeName(expected))
          << op.name << " as " << Uid(caller) << ": " << status.ToString();
    }
  }
}

}  // namespace
}  // namespace kelvra::rules
