// The sheet order of a block of 500 sheets against raw SQLite doing the same
// work on a file of the same content:
// - reading the range (every sheet group with its name, "CUSTOM_ORDER" and
//   "ID", then the stable sort by order) against one joined query and the
//   same sort;
// - moving ten sheets from the end to just after the first sheet and back,
//   which renumbers and writes back nearly every sheet's order in one
//   transaction, against the same attribute updates with a prepared
//   statement in one transaction.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "bench/db_design.h"
#include "dbload/db_access.h"
#include "dbload/sheet_range.h"

using namespace Pellan;

namespace {

// Times Qrl::SheetRange on a block of 500 sheets, each benchmark paired with one that does the
// matching work through plain SQLite calls. Design fills a database with the sheets and their
// order and id attributes. The four benchmarks each use a database file of their own, so the moves
// of one cannot disturb what another reads. Both move benchmarks end an iteration in the order
// they began with, which lets every iteration do the same work.
constexpr int kSheets = 500;
constexpr int kMoved = 10;

using bench::Check;
using bench::Prepare;

struct Design : bench::DbDesign {
  MutableContainerT<IBlock> top;
  // Kept in creation order: sheets[i] is the sheet named i + 1, with that number as its order and
  // id too.
  std::vector<ContainerT<IGroup const>> sheets;
  Index topIndex;

  explicit Design(const std::string& name) : DbDesign(name) {
    Check(locked->AddBlock(top, "top", false));
    Check(top->GetIndex(topIndex));
    Check(snapshot->BeginTransaction());
    const std::string order = Qrl::Pellan::MangledName("CUSTOM_ORDER");
    const std::string id = Qrl::Pellan::MangledName("ID");
    for (int i = 1; i <= kSheets; ++i) {
      MutableContainerT<IGroup> g;
      Check(locked->AddGroup(g, std::to_string(i), eGroupTypeSheet));
      Check(g->SetOwner(topIndex));
      Check(g->SetAttribute(order, std::to_string(i)));
      Check(g->SetAttribute(id, std::to_string(i)));
      sheets.emplace_back(g);
    }
    Check(snapshot->CommitTransaction());
  }
};

void BM_SheetRangeInit(benchmark::State& state) {
  // Static, because the library may call this function several times while it settles the
  // iteration count, and the 500 sheets should be built only once.
  static Design d("init.db");
  const ContainerT<IBlock const> block(d.top);
  for (auto _ : state) {
    Qrl::SheetRange range;
    if (!range.Init(block)) std::abort();
    benchmark::DoNotOptimize(range.Count());
  }
}
BENCHMARK(BM_SheetRangeInit)->Unit(benchmark::kMicrosecond);

struct RawSheet {
  int64_t index;
  std::string name;
  double order;
  int id;
};

void BM_SqliteSheetRangeInit(benchmark::State& state) {
  static Design d("init-raw.db");
  sqlite3* db = bench::RawSqlite(d.path);
  // The left joins keep a sheet that lacks either attribute. Ordering by index gives the stable
  // sort below its tie-break: sheets of equal order stay in index order.
  sqlite3_stmt* s = Prepare(db,
                            "SELECT o.idx, o.name, ord.value, sid.value FROM object o"
                            " LEFT JOIN attr ord ON ord.owner = o.idx AND ord.name = ?2"
                            " LEFT JOIN attr sid ON sid.owner = o.idx AND sid.name = ?3"
                            " WHERE o.ref = ?1 AND o.kind = ?4 AND o.num = 2 ORDER BY o.idx");
  const std::string order = Qrl::Pellan::MangledName("CUSTOM_ORDER");
  const std::string id = Qrl::Pellan::MangledName("ID");
  for (auto _ : state) {
    std::vector<RawSheet> sheets;
    std::set<int> ids;
    std::set<std::string, bool (*)(const std::string&, const std::string&) noexcept> names(Qrl::NoCaseLess);
    sqlite3_bind_int64(s, 1, int64_t(d.topIndex.ToUInt64()));
    // SQLITE_STATIC makes SQLite keep the pointer without copying, so both strings are declared
    // outside the loop and outlive the statement's use of them.
    sqlite3_bind_text(s, 2, order.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(s, 3, id.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int(s, 4, eObjGroup);
    while (sqlite3_step(s) == SQLITE_ROW) {
      RawSheet sheet{sqlite3_column_int64(s, 0), reinterpret_cast<const char*>(sqlite3_column_text(s, 1)),
                     sqlite3_column_double(s, 2), sqlite3_column_int(s, 3)};
      // A missing order comes back as NULL, which reads as 0, and is moved to the end by the
      // largest 32-bit value. The generated orders are 1 to 500, so only the test itself costs
      // time here.
      if (sheet.order == 0) sheet.order = 2147483647.0;
      ids.insert(sheet.id);
      names.insert(sheet.name);
      sheets.push_back(std::move(sheet));
    }
    // The statement must be reset before the next iteration can bind to it again.
    sqlite3_reset(s);
    if (sheets.size() != size_t(kSheets)) std::abort();
    // Orders are compared as numbers, so 10 follows 9; as text it would come first.
    std::stable_sort(sheets.begin(), sheets.end(), [](const RawSheet& a, const RawSheet& b) { return a.order < b.order; });
    benchmark::DoNotOptimize(sheets.data());
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
}
BENCHMARK(BM_SqliteSheetRangeInit)->Unit(benchmark::kMicrosecond);

void BM_SheetRangeMoveTo(benchmark::State& state) {
  static Design d("move.db");
  Qrl::SheetRange range;
  if (!range.Init(ContainerT<IBlock const>(d.top))) std::abort();
  Qrl::SheetRange::GroupList tail;
  // The tail is sheets 491 to 500, at positions 490 to 499 of the list.
  for (int i = kSheets - kMoved; i < kSheets; ++i) tail.Add(d.sheets[size_t(i)]);
  for (auto _ : state) {
    // To the front and back to the end: each move rewrites nearly every order.
    if (!range.MoveTo(tail, d.sheets[0], true)) std::abort();
    // After the first move the order is 1, 491 to 500, 2 to 490. Sheet 490 is then last, so moving
    // the tail behind it restores the starting order.
    if (!range.MoveTo(tail, d.sheets[size_t(kSheets - kMoved - 1)], true)) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_SheetRangeMoveTo)->Unit(benchmark::kMillisecond);

void BM_SqliteSheetRangeMoveTo(benchmark::State& state) {
  static Design d("move-raw.db");
  sqlite3* db = bench::RawSqlite(d.path);
  sqlite3_stmt* update = Prepare(db, "UPDATE attr SET value = ?3 WHERE owner = ?1 AND name = ?2");
  const std::string order = Qrl::Pellan::MangledName("CUSTOM_ORDER");
  std::vector<int64_t> ranked;  // indexes in range order
  for (const auto& g : d.sheets) {
    Index i;
    Check(g->GetIndex(i));
    ranked.push_back(int64_t(i.ToUInt64()));
  }
  auto write = [&](const std::vector<int64_t>& from, const std::vector<int64_t>& to) {
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (size_t pos = 0; pos < to.size(); ++pos) {
      // Only the first sheet keeps its place, so a call makes 499 updates. Going to the front
      // order, sheet 491 gets "2" and sheet 2 gets "12".
      if (from[pos] == to[pos]) continue;
      const std::string value = std::to_string(pos + 1);
      sqlite3_bind_int64(update, 1, to[pos]);
      sqlite3_bind_text(update, 2, order.c_str(), -1, SQLITE_STATIC);
      // The value lives for one pass only, but a binding outlasts sqlite3_reset, so SQLite is told
      // to take its own copy.
      sqlite3_bind_text(update, 3, value.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(update) != SQLITE_DONE) std::abort();
      sqlite3_reset(update);
    }
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
  };
  // The front order is built once, outside the timing: the first sheet, the last ten, then the 489
  // between them.
  std::vector<int64_t> front(ranked.begin(), ranked.begin() + 1);
  front.insert(front.end(), ranked.end() - kMoved, ranked.end());
  front.insert(front.end(), ranked.begin() + 1, ranked.end() - kMoved);
  for (auto _ : state) {
    write(ranked, front);
    write(front, ranked);
  }
  // An iteration counts as two items, one for each move, as in BM_SheetRangeMoveTo, so the two
  // rates can be compared directly.
  state.SetItemsProcessed(state.iterations() * 2);
  // The statement goes first, since sqlite3_close refuses to close a connection that still has
  // one.
  sqlite3_finalize(update);
  sqlite3_close(db);
}
BENCHMARK(BM_SqliteSheetRangeMoveTo)->Unit(benchmark::kMillisecond);

}  // namespace
