// Views and flattening of the design database stand-in against raw SQLite
// doing the same work on the same file in the same run:
// - reading every record of a sheet view of 1,000 components (placement,
//   label and two attribute displays each), 1,000 graphical nets and 200
//   lines, through the views and with prepared statements (both decode the
//   records);
// - flattening a design of 1, 10 and 50 top-level blocks (each with 10
//   instances of a child block of 20 two-pin parts and 10 nets) once it is
//   flat, the work every store repeats, against the same reads with plain
//   statements and no caches.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/db_design.h"
#include "platform/db/record_codec.h"

using namespace Pellan;

namespace {

// Counts the nets of the sheet as well as its components, since both are added in the same loop.
constexpr int kComps = 1000;
constexpr int kLines = 200;

using bench::Check;
using bench::Prepare;

// Binds both parameters, then gathers the first column of all rows before it returns. As the
// statement is reset by then, a caller can loop over the result and run the same statement again
// inside the loop, as BM_SqliteFlatten does with its nested calls.
std::vector<int64_t> Column(sqlite3_stmt* s, int64_t a, int64_t b) {
  std::vector<int64_t> out;
  sqlite3_bind_int64(s, 1, a);
  sqlite3_bind_int64(s, 2, b);
  while (sqlite3_step(s) == SQLITE_ROW) out.push_back(sqlite3_column_int64(s, 0));
  // SQLite refuses new bindings on a statement that has been stepped and not reset, so the next
  // call depends on this.
  sqlite3_reset(s);
  return out;
}

// Takes the length from SQLite, so zero bytes within a record are kept. The copy stays valid after
// the statement is stepped or reset, when SQLite's own pointer does not.
std::string BlobOf(sqlite3_stmt* s, int column) {
  return std::string(static_cast<const char*>(sqlite3_column_blob(s, column)), size_t(sqlite3_column_bytes(s, column)));
}

using Open = bench::DbDesign;

// ---- A sheet of 1,000 components ----

struct Sheet : Open {
  ContainerT<IBlock const> block;
  ContainerT<IBlockViewQrl const> view;
  Index viewIndex, blockIndex;
  Sheet() : Open("sheet.db") {
    // One transaction covers the whole setup, so the thousands of adds below share a single
    // commit.
    Check(snapshot->BeginTransaction());
    MutableContainerT<IComp> def;
    MutableContainerT<IPin> pin;
    Check(locked->AddCompDefinition(def, "lib", "res.1", "res.1", {eCompTypeSymbol}));
    Check(def->AddPin(pin, "1", {ePinTypeBi}));
    Check(def->AddPin(pin, "2", {ePinTypeBi}));
    MutableContainerT<IBlock> top;
    MutableContainerT<IGroup> group;
    MutableContainerT<IBlockViewQrl> lockedView;
    Check(locked->AddBlock(top, "top", false));
    Check(locked->AddGroup(group, "1", eGroupTypeSheet));
    Check(top->GetIndex(blockIndex));
    Check(group->SetOwner(blockIndex));
    Check(IBlockViewQrl::Add(lockedView, top, group));
    AttrDataQrl attr{TextDataQrl{"VALUE", 0, 0, 8, 0, -1, "1", 2}, eVisibilityValue, -1, 0, 0, 1};
    LabelDataQrl label{TextDataQrl{"R", 0, 0, 8, 0, -1, "1", 2}, eVisibilityValue, -1, 0, 0, Index()};
    for (int i = 0; i < kComps; ++i) {
      MutableContainerT<IComp> comp;
      MutableContainerT<INet> net;
      MutableContainerT<INetQrl> drawing;
      Check(top->AddComp(comp, def, "R" + std::to_string(i)));
      // Placement varies with i: component 10 gets 100, 200 and 2, the third value running through
      // 0 to 7.
      Check(lockedView->SetCompData(comp, CompDataQrl{i * 10, i * 20, i % 8, 1.0f, i}));
      Check(lockedView->SetCompLabel(comp, label));
      Check(lockedView->SetCompAttr(comp, "VALUE", "1k", attr));
      Check(lockedView->SetCompAttr(comp, "REFDES", "R", attr));
      Check(top->AddNet(net, "N" + std::to_string(i), {eNetTypeSignal}));
      NetDataQrl data;
      // Segments name their joints by position in the joint list. For i = 5 the joints are (0,0),
      // (5,0) and (5,5), and the pairs {0,1} and {1,2} join them into an L; for i = 0 all three
      // coincide.
      data.segments.joints = {{0, 0, Index()}, {i, 0, Index()}, {i, i, Index()}};
      data.segments.segments = {{0, 1}, {1, 2}};
      data.name = "N" + std::to_string(i);
      data.id = i;
      Check(lockedView->AddNetQrl(drawing, net, data));
    }
    for (int i = 0; i < kLines; ++i) {
      MutableContainerT<ILineQrl> line;
      Check(lockedView->AddLine(line, LineDataQrl{{}, {{0, 0}, {i, i}}}));
    }
    Check(snapshot->CommitTransaction());
    // The raw peer has no view object to ask, so it binds this index and blockIndex as the parent
    // keys in its SQL.
    Check(lockedView->GetIndex(viewIndex));
    block = ContainerT<IBlock const>(top);
    view = ContainerT<IBlockViewQrl const>(lockedView);
  }
};

// Made once and kept for the whole run, so the view benchmark and its SQLite peer read the same
// file.
Sheet& TheSheet() {
  static Sheet* sheet = new Sheet();
  return *sheet;
}

// One pass reads 4 records for each of the 1,000 components, then 1,000 nets and 200 lines: 5,200
// in all. A change to what is read here must be made in BM_SqliteReadSheetView too, or the two
// times no longer compare.
void BM_DbReadSheetView(benchmark::State& state) {
  Sheet& s = TheSheet();
  for (auto _ : state) {
    size_t records = 0;
    IteratorT<IComp const> comps;
    Check(s.block->GetIterComps(comps, {eCompTypeAny}));
    for (; comps.IsValid(); ++comps) {
      ContainerT<IComp const> comp = comps.GetContainer();
      CompDataQrl place;
      LabelDataQrl label;
      AttrDataQrl value, refdes;
      Check(s.view->GetCompData(comp, place));
      Check(s.view->GetCompLabel(comp, label));
      Check(s.view->GetCompAttr(comp, "VALUE", "1k", value));
      Check(s.view->GetCompAttr(comp, "REFDES", "R", refdes));
      records += 4;
    }
    IteratorT<INetQrl const> nets;
    Check(s.view->GetIterNetsQrl(nets));
    for (; nets.IsValid(); ++nets) {
      NetDataQrl data;
      Check(nets->GetData(data));
      ++records;
    }
    IteratorT<ILineQrl const> lines;
    Check(s.view->GetIterLines(lines));
    for (; lines.IsValid(); ++lines) {
      LineDataQrl data;
      Check(lines->GetData(data));
      ++records;
    }
    benchmark::DoNotOptimize(records);
  }
}
BENCHMARK(BM_DbReadSheetView)->Unit(benchmark::kMillisecond);

void BM_SqliteReadSheetView(benchmark::State& state) {
  Sheet& s = TheSheet();
  // The connection and its statements are made before the loop, so neither opening nor preparing
  // is timed.
  sqlite3* db = bench::RawSqlite(s.path);
  sqlite3_stmt* comps = Prepare(db, "SELECT idx FROM object WHERE parent = ?1 AND kind = ?2 ORDER BY idx");
  // All five keys are needed to pick one record. The calls below use kind 1 for the placement and
  // 2 for the label, both with empty name and value, and kind 3 for an attribute, told apart by
  // its name and value.
  sqlite3_stmt* display = Prepare(
      db, "SELECT data FROM display WHERE view = ?1 AND obj = ?2 AND kind = ?3 AND name = ?4 AND value = ?5");
  sqlite3_stmt* extra = Prepare(db, "SELECT extra FROM object WHERE parent = ?1 AND kind = ?2 ORDER BY idx");
  const auto view = int64_t(s.viewIndex.ToUInt64());
  // The type of record decides which DecodeRecord is used, so one lambda serves all three kinds of
  // display.
  auto read = [&](int64_t obj, int kind, const char* name, const char* value, auto& record) {
    sqlite3_bind_int64(display, 1, view);
    sqlite3_bind_int64(display, 2, obj);
    sqlite3_bind_int(display, 3, kind);
    // SQLITE_STATIC makes SQLite keep the pointer without copying the text, so the string must
    // live until the step is done. The callers pass literals, which do.
    sqlite3_bind_text(display, 4, name, -1, SQLITE_STATIC);
    sqlite3_bind_text(display, 5, value, -1, SQLITE_STATIC);
    // Decoding is tried only once a row was found. A missing or unreadable record ends the run, so
    // a pass can't look fast by skipping work.
    if (sqlite3_step(display) != SQLITE_ROW || !detail::DecodeRecord(BlobOf(display, 0), record)) std::abort();
    sqlite3_reset(display);
  };
  for (auto _ : state) {
    size_t records = 0;
    for (int64_t comp : Column(comps, int64_t(s.blockIndex.ToUInt64()), eObjComp)) {
      CompDataQrl place;
      LabelDataQrl label;
      AttrDataQrl value, refdes;
      read(comp, 1, "", "", place);
      read(comp, 2, "", "", label);
      read(comp, 3, "VALUE", "1k", value);
      read(comp, 3, "REFDES", "R", refdes);
      records += 4;
    }
    // Graphical nets and lines are stored under the view, not the block, so the view's index is
    // bound as their parent.
    for (int kind : {int(eObjQrlNet), int(eObjQrlLine)}) {
      sqlite3_bind_int64(extra, 1, view);
      sqlite3_bind_int(extra, 2, kind);
      // Stepped here rather than through Column, which returns integers while these rows hold
      // blobs.
      while (sqlite3_step(extra) == SQLITE_ROW) {
        NetDataQrl net;
        LineDataQrl line;
        // Only the record matching the kind is filled; the other stays at its defaults.
        bool ok = kind == eObjQrlNet ? detail::DecodeRecord(BlobOf(extra, 0), net)
                                     : detail::DecodeRecord(BlobOf(extra, 0), line);
        if (!ok) std::abort();
        ++records;
      }
      sqlite3_reset(extra);
    }
    benchmark::DoNotOptimize(records);
  }
  // Statements go before the connection: sqlite3_close fails with SQLITE_BUSY while any of them is
  // left.
  sqlite3_finalize(comps);
  sqlite3_finalize(display);
  sqlite3_finalize(extra);
  sqlite3_close(db);
}
BENCHMARK(BM_SqliteReadSheetView)->Unit(benchmark::kMillisecond);

// ---- Flattening ----

constexpr int kSubs = 10;   // hierarchical instances per top block
// Applies to the one child block, which every instance shares, so more top blocks add instances
// but no further parts.
constexpr int kParts = 20;  // parts per child block
constexpr int kNets = 10;   // nets per child block

// A design of tops top-level blocks, each with its own configuration. The constructor flattens
// each one, so the timed loops start from a design that is already flat.
struct Flat : Open {
  std::vector<MutableContainerT<IConfig>> configs;
  // The size is part of the file name, as in flat10.db, so designs of different sizes can exist
  // side by side in one run.
  explicit Flat(int tops) : Open("flat" + std::to_string(tops) + ".db") {
    Check(snapshot->BeginTransaction());
    MutableContainerT<IComp> part, sub;
    MutableContainerT<IPin> pin;
    MutableContainerT<IBlock> child;
    Check(locked->AddCompDefinition(part, "lib", "part.1", "part.1", {eCompTypeSymbol}));
    Check(part->AddPin(pin, "1", {ePinTypeBi}));
    Check(part->AddPin(pin, "2", {ePinTypeBi}));
    Check(locked->AddBlock(child, "child", true));
    for (int i = 0; i < kParts; ++i) {
      MutableContainerT<IComp> comp;
      Check(child->AddComp(comp, part, "P" + std::to_string(i)));
    }
    for (int i = 0; i < kNets; ++i) {
      MutableContainerT<INet> net;
      Check(child->AddNet(net, "W" + std::to_string(i), {eNetTypeSignal}));
    }
    Check(locked->AddCompDefinition(sub, "lib", "sub.1", "sub.1", {eCompTypeHierarchical}));
    // Ties the definition to the child block: each instance of sub placed below then stands for
    // one more use of that block.
    Check(sub->SetChildBlock(child));
    for (int t = 0; t < tops; ++t) {
      MutableContainerT<IBlock> top;
      const std::string name = "top" + std::to_string(t);
      Check(locked->AddBlock(top, name, false));
      for (int i = 0; i < kSubs; ++i) {
        MutableContainerT<IComp> comp;
        Check(top->AddComp(comp, sub, "S" + std::to_string(i)));
      }
      // emplace_back makes an empty container in the vector and the call fills it in place, so
      // configs.back() is the new configuration on the next line.
      Check(locked->AddDefaultConfig(configs.emplace_back(), name));
      Check(configs.back()->Flatten());
    }
    Check(snapshot->CommitTransaction());
  }
};

// Each size is built on first use and kept. Sizes 1 and 10 have slots 0 and 1 and any other value
// takes slot 2, so a further size in the Arg lists needs a slot of its own.
Flat& FlatDesign(int tops) {
  static Flat* designs[3] = {};
  const int slot = tops == 1 ? 0 : tops == 10 ? 1 : 2;
  if (!designs[slot]) designs[slot] = new Flat(tops);
  return *designs[slot];
}

void BM_DbFlatten(benchmark::State& state) {
  Flat& f = FlatDesign(int(state.range(0)));
  for (auto _ : state) {
    // Beginning and committing are part of the timed work, with all configurations flattened in
    // the one transaction.
    Check(f.snapshot->BeginTransaction());
    for (auto& config : f.configs) Check(config->Flatten());
    Check(f.snapshot->CommitTransaction());
  }
  // A path for each top block and one for each instance in it: 50 top blocks give 50 * 11 = 550.
  state.counters["paths"] = double(f.configs.size() * (kSubs + 1));
}
BENCHMARK(BM_DbFlatten)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

// The same walk with plain statements: each path's instances, their
// occurrences and pins, the occurrences' pins, nets and flat nets.
void BM_SqliteFlatten(benchmark::State& state) {
  Flat& f = FlatDesign(int(state.range(0)));
  sqlite3* db = bench::RawSqlite(f.path);
  sqlite3_stmt* children = Prepare(db, "SELECT idx FROM object WHERE parent = ?1 AND kind = ?2 ORDER BY idx");
  // The second condition holds for any bound value and filters nothing. It fails on NULL, which is
  // what an unbound parameter counts as, so ref binds a 0 there.
  sqlite3_stmt* row = Prepare(db, "SELECT ref, child, name FROM object WHERE idx = ?1 AND ?2 = ?2");
  std::vector<int64_t> tops;
  for (auto& config : f.configs) {
    Index index;
    Check(config->GetIndex(index));
    tops.push_back(int64_t(index.ToUInt64()));
  }
  // Reads one column of the object with this index: 0 for ref, 1 for child. The value is fetched
  // before the reset, which ends the row; an index without a row aborts.
  auto ref = [&](int64_t idx, int column) {
    sqlite3_bind_int64(row, 1, idx);
    sqlite3_bind_int64(row, 2, 0);
    if (sqlite3_step(row) != SQLITE_ROW) std::abort();
    int64_t v = sqlite3_column_int64(row, column);
    sqlite3_reset(row);
    return v;
  };
  for (auto _ : state) {
    size_t seen = 0;
    // Puts the reads of a pass into one transaction instead of one for each statement. IMMEDIATE
    // takes the write lock at once, though the pass writes nothing.
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (int64_t config : tops) {
      const int64_t top = ref(config, 0);
      std::vector<std::pair<int64_t, int64_t>> blocks{{top, 0}};  // (block, depth)
      for (int64_t instance : Column(children, top, eObjComp)) {
        // Two steps: the instance's ref leads to its definition, and the definition's child column
        // to the block below. 0 means there is none, so a plain part adds no entry. With 10
        // instances of sub the list ends with 11 entries, the top block included.
        const int64_t child = ref(ref(instance, 0), 1);
        if (child != 0) blocks.push_back({child, 1});
      }
      for (int64_t path : Column(children, config, eObjPath)) {
        const int64_t block = ref(path, 0);
        // The outer Column has finished with the statement before the inner one rebinds it, so
        // children can serve all levels of this walk.
        for (int64_t instance : Column(children, block, eObjComp)) seen += Column(children, instance, eObjPin).size();
        for (int64_t occ : Column(children, path, eObjOccComp)) {
          // The value isn't used: the call is made for the cost of reading the occurrence's row.
          ref(occ, 0);
          // Counts a pin only if its ref is set, which takes one more row read for each pin.
          for (int64_t pin : Column(children, occ, eObjOccPin)) seen += size_t(ref(pin, 0) != 0);
        }
        seen += Column(children, block, eObjNet).size() + Column(children, path, eObjFlatNet).size();
      }
      seen += blocks.size();
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    // The total matters only as a result the compiler must keep, so that the reads adding to it
    // stay in.
    benchmark::DoNotOptimize(seen);
  }
  sqlite3_finalize(children);
  sqlite3_finalize(row);
  sqlite3_close(db);
}
BENCHMARK(BM_SqliteFlatten)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond);

}  // namespace
