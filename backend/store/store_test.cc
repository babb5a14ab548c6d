/*
 * Tests the document store end to end against a real database file in a fresh temporary directory
 * per test. The fixture opens the store in SetUp and can reopen the same file, which lets tests
 * check what survives a close. Its Read and MustCommit wrappers record a non-fatal failure on
 * error and still return an empty value, so the assertions after them keep running. The tests
 * cover batch atomicity, preconditions, transforms inside one commit, change delivery to
 * subscribers, the commit clock, survival of a killed process, and optimistic concurrency under
 * many threads.
 */
#include "backend/store/store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace kelvra::store {
namespace {

namespace fs = std::filesystem;

Value I(int64_t i) { return Value::Integer(i); }
// P assumes the literal parses, because it takes value() straight from the parse result.
FieldPath P(std::string_view text) { return FieldPath::Parse(text).value(); }

// Set fills only path and fields and leaves every other Write member at its default, while Delete
// sets kind to kDelete.
Write Set(std::string path, Map fields) {
  return {.path = std::move(path), .fields = std::move(fields)};
}
Write Delete(std::string path) { return {.kind = Write::Kind::kDelete, .path = std::move(path)}; }
// The write is taken by value and returned modified, so a Set or Delete built inline can be
// wrapped directly.
Write WithPrecondition(Write w, Precondition p) {
  w.precondition = p;
  return w;
}

class StoreTest : public ::testing::Test {
 protected:
  // mkdtemp rewrites the trailing XXXXXX in place, so the template must live in a mutable string,
  // and dir_ is assigned only after the call succeeds; a fatal assertion here stops the test body
  // from running.
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "kelvra-store-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    Reopen();
  }
  // The store is reset before the directory is removed, so its file is closed first.
  void TearDown() override {
    store_.reset();
    fs::remove_all(dir_);
  }
  void Reopen() {
    // The old handle is dropped before the same file is opened again, so the two connections never
    // overlap.
    store_.reset();
    Result<std::unique_ptr<Store>> opened = Store::Open(dir_ / "store.db");
    ASSERT_TRUE(opened.ok()) << opened.status().ToString();
    store_ = std::move(opened).value();
  }
  // A failed Get becomes nullopt after a non-fatal failure is recorded, so a caller sees a missing
  // document and an error the same way.
  std::optional<Document> Read(std::string_view path) {
    Result<std::optional<Document>> doc = store_->Get(path);
    EXPECT_TRUE(doc.ok()) << doc.status().ToString();
    return doc.ok() ? *doc : std::nullopt;
  }
  // On error this returns a default-constructed CommitResult, so the caller continues and its own
  // assertions fail instead.
  CommitResult MustCommit(const std::vector<Write>& writes) {
    Result<CommitResult> r = store_->Commit(writes);
    EXPECT_TRUE(r.ok()) << r.status().ToString();
    return r.ok() ? *r : CommitResult{};
  }

  fs::path dir_;
  std::unique_ptr<Store> store_;
};

TEST_F(StoreTest, CommitsAreReadBackByGetGetAllAndQueries) {
  // The sets are committed out of path order. The direct query on items returns two documents,
  // items/a first, so results come sorted by path and not by commit order. The all_descendants
  // query also reaches users/u/items/c, and with the order flag set to true on n it puts n=3
  // first, so true sorts descending.
  const CommitResult c = MustCommit({Set("items/b", {{"n", I(2)}}), Set("items/a", {{"n", I(1)}}),
                                     Set("users/u/items/c", {{"n", I(3)}})});
  ASSERT_EQ(c.write_results.size(), 3u);
  EXPECT_EQ(c.write_results[0].update_time, c.commit_time);

  const std::optional<Document> a = Read("items/a");
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->fields, (Map{{"n", I(1)}}));
  EXPECT_EQ(a->create_time, c.commit_time);
  EXPECT_EQ(a->update_time, c.commit_time);

  // GetAll reports its snapshot time through the out-parameter, and that time is at least the
  // commit time; a missing path yields an empty slot at the same index, not an error.
  Timestamp read_time;
  Result<std::vector<std::optional<Document>>> all =
      store_->GetAll({"items/b", "items/missing"}, &read_time);
  ASSERT_TRUE(all.ok());
  EXPECT_TRUE((*all)[0].has_value());
  EXPECT_FALSE((*all)[1].has_value());
  EXPECT_GE(read_time, c.commit_time);

  Result<std::vector<Document>> direct = store_->RunQuery({.collection_id = "items"});
  ASSERT_TRUE(direct.ok());
  ASSERT_EQ(direct->size(), 2u);
  EXPECT_EQ((*direct)[0].path, "items/a");
  Result<std::vector<Document>> group = store_->RunQuery(
      {.collection_id = "items", .all_descendants = true, .order_by = {{P("n"), true}}});
  ASSERT_TRUE(group.ok());
  ASSERT_EQ(group->size(), 3u);
  EXPECT_EQ((*group)[0].path, "users/u/items/c");

  // "items" has a single segment, so it names a collection and Get rejects it; for the same reason
  // a parent of "users" is rejected by the query.
  EXPECT_EQ(store_->Get("items").status().code(), StatusCode::kInvalidArgument);
  EXPECT_EQ(store_->RunQuery({.parent = "users", .collection_id = "items"}).status().code(),
            StatusCode::kInvalidArgument);
}

TEST_F(StoreTest, AFailingWriteAppliesNothingFromItsBatch) {
  const CommitResult first = MustCommit({Set("items/x", {{"n", I(1)}})});
  using PK = Precondition::Kind;
  // Each case gives the failing write and the status it must produce: an exists=true precondition
  // on a missing document, an exists=false precondition on an existing one, an update time that
  // doesn't match, an update-time precondition on a delete of a missing document, and a
  // three-segment collection path.
  const struct {
    Write failing;
    StatusCode expected;
  } cases[] = {
      {WithPrecondition(Set("items/missing", {}), {PK::kExists, true}), StatusCode::kNotFound},
      {WithPrecondition(Set("items/x", {}), {PK::kExists, false}), StatusCode::kAlreadyExists},
      {WithPrecondition(Set("items/x", {}), {PK::kUpdateTime, false, {1, 0}}),
       StatusCode::kFailedPrecondition},
      {WithPrecondition(Delete("items/missing"), {PK::kUpdateTime, false, first.commit_time}),
       StatusCode::kFailedPrecondition},
      {Set("items/x/bad", {}), StatusCode::kInvalidArgument},
  };
  for (const auto& [failing, expected] : cases) {
    // Two writes that would succeed come before the failing one, so items/new staying absent and
    // items/x keeping its first value and update time show that the whole batch is rejected.
    const Result<CommitResult> r =
        store_->Commit({Set("items/new", {{"n", I(9)}}), Set("items/x", {{"n", I(2)}}), failing});
    EXPECT_EQ(r.status().code(), expected) << r.status().ToString();
    EXPECT_FALSE(Read("items/new").has_value());
    const std::optional<Document> x = Read("items/x");
    ASSERT_TRUE(x.has_value());
    EXPECT_EQ(x->fields, (Map{{"n", I(1)}}));
    EXPECT_EQ(x->update_time, first.commit_time);
  }
  // A matching update-time precondition goes through.
  const Result<CommitResult> ok = store_->Commit({WithPrecondition(
      Set("items/x", {{"n", I(3)}}), {PK::kUpdateTime, false, first.commit_time})});
  EXPECT_TRUE(ok.ok()) << ok.status().ToString();
}

TEST_F(StoreTest, WritesInOneCommitBuildOnEachOtherAndYieldOneChangePerDocument) {
  MustCommit({Set("items/old", {{"n", I(1)}})});
  std::vector<ChangeBatch> batches;
  store_->Subscribe([&](const ChangeBatch& b) { batches.push_back(b); });

  // Later writes see earlier ones: the set creates x with n=1, the transform with an empty update
  // mask adds 5 to give 6, and verify then checks x. The delete of items/old has no update time in
  // its result, verify's update time equals the commit time, and the delete of a document that
  // never existed produces no change.
  const CommitResult c = MustCommit({
      Set("items/x", {{"n", I(1)}}),
      {.path = "items/x",
       .update_mask = std::vector<FieldPath>{},
       .transforms = {{P("n"), FieldTransform::Kind::kIncrement, I(5)}}},
      Delete("items/old"),
      Delete("items/never"),
      {.kind = Write::Kind::kVerify, .path = "items/x"},
  });
  ASSERT_EQ(c.write_results.size(), 5u);
  EXPECT_EQ(c.write_results[1].transform_results, (std::vector<Value>{I(6)}));
  EXPECT_FALSE(c.write_results[2].update_time.has_value());
  EXPECT_EQ(c.write_results[4].update_time, c.commit_time);
  EXPECT_EQ(Read("items/x")->fields, (Map{{"n", I(6)}}));

  // One commit yields exactly one batch. It holds two changes: x appears once even though three
  // writes touched it (created, so no before), and old appears as a deletion (no after).
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].commit_time, c.commit_time);
  ASSERT_EQ(batches[0].changes.size(), 2u);
  EXPECT_EQ(batches[0].changes[0].path, "items/x");
  EXPECT_FALSE(batches[0].changes[0].before.has_value());
  EXPECT_EQ(batches[0].changes[0].after->fields, (Map{{"n", I(6)}}));
  EXPECT_EQ(batches[0].changes[1].path, "items/old");
  EXPECT_EQ(batches[0].changes[1].before->fields, (Map{{"n", I(1)}}));
  EXPECT_FALSE(batches[0].changes[1].after.has_value());
}

// Each commit must be later than the read time taken just before it, and commit times hold whole
// microseconds. After Reopen a new commit is still later than the last one, so the clock doesn't
// go back across a close, and x keeps the exact update time of its last commit.
TEST_F(StoreTest, ClockIsStrictlyMonotonicAcrossReadsCommitsAndReopens) {
  Timestamp last = MustCommit({}).commit_time;
  for (int i = 0; i < 20; ++i) {
    const Timestamp read = store_->ReadTime();
    EXPECT_GE(read, last);
    const Timestamp commit = MustCommit({Set("items/x", {{"i", I(i)}})}).commit_time;
    EXPECT_GT(commit, read);
    EXPECT_EQ(commit.nanos % 1000, 0);  // microsecond precision
    last = commit;
  }
  Reopen();
  EXPECT_GT(MustCommit({}).commit_time, last);
  EXPECT_EQ(Read("items/x")->update_time, last);
}

TEST_F(StoreTest, ReturnedCommitsSurviveKillNine) {
  // The child commits ten documents, then sends itself SIGKILL so that no destructor or cleanup
  // runs, and each failure path exits with its own code. The parent checks that SIGKILL ended the
  // child and reopens the file to find all ten documents, which shows each commit that returned is
  // durable.
  store_.reset();  // SQLite connections must not cross a fork
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child must not run the parent's test machinery: commit, then die without cleanup.
    Result<std::unique_ptr<Store>> store = Store::Open(dir_ / "store.db");
    if (!store.ok()) _exit(1);
    for (int i = 0; i < 10; ++i) {
      if (!(*store)->Commit({Set("kill/" + std::to_string(i), {{"i", I(i)}})}).ok()) _exit(2);
    }
    raise(SIGKILL);
    _exit(3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  Reopen();
  Result<std::vector<Document>> docs = store_->RunQuery({.collection_id = "kill"});
  ASSERT_TRUE(docs.ok());
  EXPECT_EQ(docs->size(), 10u);
}

// Four threads commit 25 times each while one listener records every batch. The 102 recorded
// commit times (100 feeds plus trigger and echo) must rise strictly, so batches are delivered in
// commit order. The listener calls Get, and for trigger/t it calls Commit from inside the
// callback; echo/t must be delivered after trigger/t. The write after Unsubscribe must not appear,
// which the size check enforces.
TEST_F(StoreTest, ListenersSeeEveryCommitInOrderAndMayReadAndCommit) {
  std::mutex mu;
  std::vector<Timestamp> seen;
  std::vector<std::string> order;
  std::atomic<int> failed_reads = 0;
  const uint64_t id = store_->Subscribe([&](const ChangeBatch& b) {
    if (!store_->Get(b.changes[0].path).ok()) ++failed_reads;
    if (b.changes[0].path == "trigger/t") {
      // Re-entrant: its batch must follow this one.
      if (!store_->Commit({Set("echo/t", {})}).ok()) ++failed_reads;
    }
    // The vectors are guarded because commits arrive from several threads.
    std::lock_guard lock(mu);
    seen.push_back(b.commit_time);
    order.push_back(b.changes[0].path);
  });

  constexpr int kThreads = 4, kCommits = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCommits; ++i) {
        EXPECT_TRUE(store_->Commit({Set("feed/" + std::to_string(t), {{"i", I(i)}})}).ok());
      }
    });
  }
  for (std::thread& t : threads) t.join();
  MustCommit({Set("trigger/t", {})});
  store_->Unsubscribe(id);
  MustCommit({Set("after/unsubscribe", {})});

  EXPECT_EQ(failed_reads, 0);
  ASSERT_EQ(seen.size(), static_cast<size_t>(kThreads * kCommits + 2));
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_LT(seen[i - 1], seen[i]) << i;
  EXPECT_EQ(order[order.size() - 2], "trigger/t");
  EXPECT_EQ(order.back(), "echo/t");
}

TEST_F(StoreTest, ConcurrentReservationsNeverOversell) {
  // Each attempt reads the stock and commits stock-1, conditioned on the update time it read;
  // losing the race gives kFailedPrecondition and the attempt loops. With 50 in stock and 8*25=200
  // attempts, exactly 50 succeed, the other 150 find zero stock, and any other error counts as
  // unexpected.
  MustCommit({Set("stock/perfume", {{"stock", I(50)}})});
  constexpr int kThreads = 8, kReservations = 25;
  std::atomic<int> reserved = 0, sold_out = 0, unexpected = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int r = 0; r < kReservations; ++r) {
        while (true) {
          Result<std::optional<Document>> doc = store_->Get("stock/perfume");
          if (!doc.ok() || !doc->has_value()) {
            ++unexpected;
            break;
          }
          const int64_t stock = GetField((*doc)->fields, P("stock"))->as_integer();
          if (stock <= 0) {
            ++sold_out;
            break;
          }
          const Result<CommitResult> c = store_->Commit(
              {WithPrecondition(Set("stock/perfume", {{"stock", I(stock - 1)}}),
                                {Precondition::Kind::kUpdateTime, false, (*doc)->update_time})});
          if (c.ok()) {
            ++reserved;
            break;
          }
          if (c.status().code() != StatusCode::kFailedPrecondition) {
            ++unexpected;
            break;
          }
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(unexpected, 0);
  EXPECT_EQ(reserved, 50);
  EXPECT_EQ(sold_out, kThreads * kReservations - 50);
  EXPECT_EQ(Read("stock/perfume")->fields, (Map{{"stock", I(0)}}));
}

TEST(StoreOpenTest, ReportsAnUnopenableFile) {
  // The parent directory doesn't exist, so the file can't be created and Open reports kIo.
  const Result<std::unique_ptr<Store>> store = Store::Open("/nonexistent-dir/kelvra/store.db");
  EXPECT_EQ(store.status().code(), StatusCode::kIo) << store.status().ToString();
}

}  // namespace
}  // namespace kelvra::store
