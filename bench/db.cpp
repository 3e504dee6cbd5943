// The design database stand-in against raw SQLite doing the same work on the
// same kind of file in the same run: a point read by Index (open the object,
// read its label), an attribute-list read (8 attributes), 100,000 objects
// created in one transaction, and an empty transaction (begin and commit).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/db_design.h"

using namespace Pellan;

namespace {

// Both sides of every read benchmark step through these nets with a running counter modulo the
// count, so iteration 10,000 starts again at the first index.
constexpr int kNets = 10000;
constexpr int kAttributes = 8;
constexpr int kCreate = 100000;

using bench::Check;
using bench::Prepare;

// An open design file with snapshot "main" and a block "top".
struct Design : bench::DbDesign {
  MutableContainerT<IBlock> top;

  // The base constructor has already opened the file and set locked to the snapshot "main", so the
  // block can be added here; a failure aborts the run.
  explicit Design(const std::string& name) : DbDesign(name) { Check(locked->AddBlock(top, "top", false)); }
};

// The read design: kNets nets with kAttributes attributes each.
Design& ReadDesign() {
  // Built on the first call, whichever benchmark makes it, and kept until the process ends. It is
  // never deleted, so the file stays open while the raw SQLite benchmarks open a second connection
  // to it.
  static Design* d = [] {
    auto* design = new Design("read.db");
    // One transaction covers all 10,000 nets, so building the design costs a single commit.
    Check(design->snapshot->BeginTransaction());
    for (int i = 0; i < kNets; ++i) {
      MutableContainerT<INet> net;
      Check(design->top->AddNet(net, "net" + std::to_string(i), {eNetTypeSignal}));
      ListAttribute list;
      // Net 3 gets "value 0", "value 3", "value 6" and so on for ATTR0, ATTR1, ATTR2; ATTR0 is
      // "value 0" on every net.
      for (int a = 0; a < kAttributes; ++a)
        list.Add(Attribute("ATTR" + std::to_string(a), "value " + std::to_string(i * a), eAttrType2));
      Check(net->SetAttributes(list));
    }
    Check(design->snapshot->CommitTransaction());
    return design;
  }();
  return *d;
}

const std::vector<Index>& NetIndexes() {
  static std::vector<Index> indexes = [] {
    std::vector<Index> out;
    IteratorT<INet const> nets;
    Check(ReadDesign().top->GetIterNets(nets));
    for (; nets.IsValid(); ++nets) {
      Index i;
      nets->GetIndex(i);
      out.push_back(i);
    }
    // Shuffled so that the point reads do not follow the iterator's order. The fixed seed repeats
    // the same order on each run, and the static vector gives it to both sides of a comparison.
    std::shuffle(out.begin(), out.end(), std::mt19937(42));
    return out;
  }();
  return indexes;
}

// ---- Point read by Index ----

void BM_DbPointRead(benchmark::State& state) {
  Design& d = ReadDesign();
  const std::vector<Index>& indexes = NetIndexes();
  size_t i = 0;
  String label;
  for (auto _ : state) {
    // Declared inside the loop, so every iteration starts from an empty container and its release
    // is timed too.
    ContainerT<INet const> net;
    Check(d.uid.GetNet(net, indexes[i++ % indexes.size()]));
    Check(net->GetLabel(label));
    benchmark::DoNotOptimize(label.data());
  }
}
BENCHMARK(BM_DbPointRead);

void BM_SqlitePointRead(benchmark::State& state) {
  sqlite3* db = bench::RawSqlite(ReadDesign().path);
  // Prepared once before timing: the loop pays for bind, step, copy and reset, not for parsing the
  // SQL.
  sqlite3_stmt* s = Prepare(db, "SELECT label FROM object WHERE idx = ?1");
  const std::vector<Index>& indexes = NetIndexes();
  size_t i = 0;
  std::string label;
  for (auto _ : state) {
    sqlite3_bind_int64(s, 1, int64_t(indexes[i++ % indexes.size()].ToUInt64()));
    if (sqlite3_step(s) != SQLITE_ROW) std::abort();
    // The text pointer is valid only until the statement is stepped, reset or finalized, so the
    // label is copied before the reset below.
    label.assign(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), size_t(sqlite3_column_bytes(s, 0)));
    // A statement that has returned a row must be reset before it can be bound again.
    sqlite3_reset(s);
    benchmark::DoNotOptimize(label.data());
  }
  // Statements are finalized first because sqlite3_close refuses to close a connection that still
  // has some.
  sqlite3_finalize(s);
  sqlite3_close(db);
}
BENCHMARK(BM_SqlitePointRead);

// ---- Attribute-list read ----

void BM_DbAttributeList(benchmark::State& state) {
  Design& d = ReadDesign();
  // Every net is opened before the loop, which leaves only GetAttributes to be timed.
  std::vector<ContainerT<INet const>> nets;
  for (const Index& index : NetIndexes()) {
    nets.emplace_back();
    Check(d.uid.GetNet(nets.back(), index));
  }
  size_t i = 0;
  ListAttribute list;
  for (auto _ : state) {
    Check(nets[i++ % nets.size()]->GetAttributes(list));
    benchmark::DoNotOptimize(list.size());
  }
}
BENCHMARK(BM_DbAttributeList);

void BM_SqliteAttributeList(benchmark::State& state) {
  sqlite3* db = bench::RawSqlite(ReadDesign().path);
  sqlite3_stmt* s = Prepare(db, "SELECT type, name, value FROM attr WHERE owner = ?1 ORDER BY pos");
  const std::vector<Index>& indexes = NetIndexes();
  size_t i = 0;
  std::vector<Attribute> list;
  for (auto _ : state) {
    // Clearing keeps the vector's capacity, so later iterations allocate no new array for the
    // eight entries.
    list.clear();
    sqlite3_bind_int64(s, 1, int64_t(indexes[i++ % indexes.size()].ToUInt64()));
    // One step per attribute, in pos order. The query returns type, name, value, while Attribute
    // takes name, value, type, hence the column order 1, 2, 0.
    while (sqlite3_step(s) == SQLITE_ROW)
      list.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 1)),
                        reinterpret_cast<const char*>(sqlite3_column_text(s, 2)),
                        EAttributeType(sqlite3_column_int(s, 0)));
    sqlite3_reset(s);
    benchmark::DoNotOptimize(list.size());
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
}
BENCHMARK(BM_SqliteAttributeList);

// ---- 100,000 objects in one transaction ----

void BM_DbCreate100k(benchmark::State& state) {
  static Design d("create.db");
  int round = 0;
  for (auto _ : state) {
    MutableContainerT<IBlock> block;
    std::string name = std::to_string(round++);
    // The three iterations make blocks "b0", "b1" and "b2", so each fills an empty block. Adding
    // the block is timed but lies outside the transaction.
    Check(d.locked->AddBlock(block, name.insert(0, 1, 'b'), false));
    Check(d.snapshot->BeginTransaction());
    for (int i = 0; i < kCreate; ++i) {
      MutableContainerT<INet> net;
      Check(block->AddNet(net, "net", {eNetTypeSignal}));
    }
    Check(d.snapshot->CommitTransaction());
  }
  state.SetItemsProcessed(state.iterations() * kCreate);
}
BENCHMARK(BM_DbCreate100k)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SqliteCreate100k(benchmark::State& state) {
  // Opening the design creates the file and its tables; the rows then go in through the raw
  // connection alone.
  static Design d("create_raw.db");  // the same schema, written directly
  sqlite3* db = bench::RawSqlite(d.path);
  sqlite3_stmt* insert = Prepare(db,
                                 "INSERT INTO object(idx, kind, snap, parent, ref, child, container, types, flags,"
                                 " num, name, label, partition, view, extra) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8,"
                                 " ?9, ?10, ?11, ?12, ?13, ?14, ?15)");
  // Raised before use, so the first container is 1048577. Being static, it goes on rising if the
  // function is called again, which keeps the indexes made from it distinct.
  static uint32_t container = 1u << 20;
  for (auto _ : state) {
    ++container;
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (int i = 0; i < kCreate; ++i) {
      sqlite3_bind_int64(insert, 1, int64_t(Index::Make(eObjNet, uint32_t(i + 1), container).ToUInt64()));
      sqlite3_bind_int64(insert, 2, eObjNet);
      sqlite3_bind_int64(insert, 3, 1);
      sqlite3_bind_int64(insert, 4, container);
      // Parameters 5 to 10 are ref, child, container, types, flags and num: types is 2, the others
      // 0.
      for (int c = 5; c <= 10; ++c) sqlite3_bind_int64(insert, c, c == 8 ? 2 : 0);
      // SQLITE_STATIC lets SQLite use the literals without copying them, as they outlive the
      // statement.
      sqlite3_bind_text(insert, 11, "", 0, SQLITE_STATIC);
      sqlite3_bind_text(insert, 12, "net", 3, SQLITE_STATIC);
      sqlite3_bind_text(insert, 13, "", 0, SQLITE_STATIC);
      sqlite3_bind_text(insert, 14, "", 0, SQLITE_STATIC);
      sqlite3_bind_null(insert, 15);
      if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
      sqlite3_reset(insert);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  state.SetItemsProcessed(state.iterations() * kCreate);
  sqlite3_finalize(insert);
  sqlite3_close(db);
}
BENCHMARK(BM_SqliteCreate100k)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- Begin and commit ----

void BM_DbBeginCommit(benchmark::State& state) {
  Design& d = ReadDesign();
  for (auto _ : state) {
    Check(d.snapshot->BeginTransaction());
    Check(d.snapshot->CommitTransaction());
  }
}
BENCHMARK(BM_DbBeginCommit);

void BM_SqliteBeginCommit(benchmark::State& state) {
  sqlite3* db = bench::RawSqlite(ReadDesign().path);
  // A plain BEGIN would put off locking until the first access; IMMEDIATE takes the write lock at
  // once, so the empty transaction still does its locking work.
  sqlite3_stmt* begin = Prepare(db, "BEGIN IMMEDIATE");
  sqlite3_stmt* commit = Prepare(db, "COMMIT");
  for (auto _ : state) {
    // The left operand runs first, so each BEGIN is followed by its COMMIT and no transaction is
    // open when the next iteration begins.
    if (sqlite3_step(begin) != SQLITE_DONE || sqlite3_step(commit) != SQLITE_DONE) std::abort();
    sqlite3_reset(begin);
    sqlite3_reset(commit);
  }
  sqlite3_finalize(begin);
  sqlite3_finalize(commit);
  sqlite3_close(db);
}
BENCHMARK(BM_SqliteBeginCommit);

}  // namespace
