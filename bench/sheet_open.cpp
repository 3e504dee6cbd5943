// Opening a generated database sheet as a PellanBlock: 1,000 components of 8
// pins and 5 attributes (over 10 symbols), 2,000 nets, 50 buses of 8 signals
// and 200 rippers. The peer reads the same sheet from a sheet file written
// from the loaded block (the same objects, through the sheet-file reader).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/db_design.h"
#include "bench/sheet_files.h"
#include "dbload/db_access.h"
#include "dbload/load_seams.h"
#include "dbload/pellan_block.h"
#include "model/core/object_alloc.h"
#include "model/nets/pin.h"
#include "runtime/zvstream.h"
#include "sheetfiles/io/read_state.h"
#include "sheetfiles/io/sheet_writer.h"

namespace {

using namespace Pellan;
using Qrl::Pellan::DataModel::PellanBlock;

// Builds one generated database sheet per run and times two ways of bringing it into memory.
// TheDesign makes the Design on first use; its constructor opens the block once and then fills the
// sheet in a single transaction. BM_OpenSchematicBlock opens and closes that sheet repeatedly,
// while BM_ReadSheetFile reads the file that SheetFile writes from one such open block. That block
// stays open because LoadedSymbols answers the reader from the global symbol list, so SheetFile
// has to run before the first read. The sizes depend on each other: with four rippers to a bus,
// kRippers may not exceed 4 * kBuses.
constexpr int kComponents = 1000, kPins = 8, kAttributes = 5, kNets = 2000, kBuses = 50, kRippers = 200;
constexpr int kSymbols = 10;
constexpr int32_t kUnit = 25400;  // database units per in-memory unit

// The sheet-file reader's symbols: the symbol blocks the database load made,
// answered by name.
class LoadedSymbols : public Qrl::Core::IDataSource {
 public:
  // Only the name decides, so of two loaded symbols with the same name the first in the list is
  // returned. A block without a name is passed over before strcmp, which must not be given null.
  block* GetSymbolBlock(const char*, const char* name, const char*) const override {
    for (block* b : q_dtypes[KIND_SYMBOL].blocks)
      if (b->GetName() != nullptr && std::strcmp(b->GetName(), name) == 0) return q_copy_block(b);
    return nullptr;
  }
};

// prefix followed by the number (appended: GCC 12 misreads literal + string).
std::string Name(const char* prefix, int n) {
  std::string out(prefix);
  out.append(std::to_string(n));
  return out;
}

// Takes in-memory units and scales them, so a caller passes 4000 and gets 101,600,000. The int32_t
// product has room for 84,546 units; the farthest coordinate passed here is 4,905.
ListSegmentsQrlJoint J(int32_t x, int32_t y, Index index = Index()) { return {x * kUnit, y * kUnit, index}; }

struct Design {
  bench::DbDesign d{"sheet_open.db"};
  std::string sheetFile;

  Design() {
    sheet_bench::Root();  // the settings
    // This open comes before Populate, which looks up the block "bench" and takes its first sheet
    // group, so both must exist by then. The list is emptied so that it keeps no pointer to the
    // deleted block. Emptying all of it fits only here, before SheetFile leaves a block open.
    delete PellanBlock::OpenSchematicBlock(d.snapshot, {}, "bench", "1", false);
    q_dtypes[KIND_SCHEMATIC].blocks.clear();
    Populate();
  }

  void Populate() {
    const ContainerT<IBlock const> found = Qrl::Pellan::FindBlockByName(d.snapshot, "bench");
    MutableContainerT<IBlock> b = Qrl::Pellan::LockBlock(found);
    ListT<GroupInfo> groups;
    bench::Check(found->GetListOwnedGroups(groups, eGroupTypeSheet));
    ContainerT<IBlockViewQrl const> viewRead;
    bench::Check(IBlockViewQrl::Init(viewRead, found, Qrl::Pellan::GetGroupByIndex(d.snapshot, groups[0].index)));
    MutableContainerT<IBlockViewQrl> view = Qrl::Pellan::LockBlockView(viewRead);
    bench::Check(d.snapshot->BeginTransaction());

    std::vector<ContainerT<IComp const>> defs;
    for (int s = 0; s < kSymbols; ++s) {
      MutableContainerT<IComp> def;
      bench::Check(d.locked->AddCompDefinition(def, "lib", Name("sym", s), "sym", {eCompTypeSymbol}));
      MutableContainerT<ICompViewQrl> symbolView;
      bench::Check(ICompViewQrl::Add(symbolView, def));
      bench::Check(symbolView->SetData(CompDefDataQrl{0, 10 * kPins * kUnit, 40 * kUnit, 0}));
      for (int p = 1; p <= kPins; ++p) {
        MutableContainerT<IPin> pin;
        bench::Check(def->AddPin(pin, std::to_string(p), {ePinTypeIn}));
        PinDataQrl shown;
        shown.x = 0;
        shown.y = p * 10 * kUnit;
        shown.x2 = 10 * kUnit;
        shown.y2 = shown.y;
        shown.id = p;
        bench::Check(symbolView->SetPinData(ContainerT<IPin const>(pin), shown));
      }
      defs.emplace_back(def);
    }
    MutableContainerT<IComp> ripDef;
    bench::Check(d.locked->AddCompDefinition(ripDef, "lib", "rip", "sym", {eCompTypeRipper}));
    MutableContainerT<IPin> ripPin;
    bench::Check(ripDef->AddPin(ripPin, "1", {ePinTypeBi}));
    MutableContainerT<ICompViewQrl> ripView;
    bench::Check(ICompViewQrl::Add(ripView, ripDef));

    // Components in rows of 40, 100 units apart; their pins in order.
    std::vector<Index> pins;
    // One counter numbers everything drawn on the sheet, so no id repeats: components get 1 to
    // 1000, buses 1001 to 1050, rippers 1051 to 1250 and nets 1251 to 3250.
    int32_t id = 1;
    for (int c = 0; c < kComponents; ++c) {
      MutableContainerT<IComp> comp;
      bench::Check(b->AddComp(comp, defs[c % kSymbols], Name("U", c)));
      CompDataQrl data;
      // Component 83 is in column 3 of row 2, at (300, 200) units, and uses symbol sym3.
      data.x = (c % 40) * 100 * kUnit;
      data.y = (c / 40) * 100 * kUnit;
      data.id = id++;
      bench::Check(view->SetCompData(ContainerT<IComp const>(comp), data));
      for (int a = 0; a < kAttributes; ++a) {
        // The same name and value go to the component and then to the view, which adds where the
        // text is shown. The five texts of a component lie one unit apart.
        const std::string name = Name("ATTR", a), value = Name("v", c);
        bench::Check(comp->SetAttribute(name, value, eAttrType2));
        AttrDataQrl shown;
        shown.text.x = data.x;
        shown.text.y = data.y + a * kUnit;
        shown.text.size = 10 * kUnit;
        shown.text.origin = 1;  // a valid sheet-file origin, so the peer reads it without corrections
        shown.visibility = eVisibilityValue;
        bench::Check(view->SetCompAttr(ContainerT<IComp const>(comp), name, value, shown));
      }
      IteratorT<IPin const> it;
      bench::Check(comp->GetIterPins(it));
      // The list runs on across components; with 8 pins each, those of component c start at 8 * c.
      // The net loop below counts on this layout.
      for (; it.IsValid(); ++it) pins.push_back(Qrl::Pellan::GetPinIndex(it.GetContainer()));
    }

    // Buses along rows below the components, 8 signals each.
    std::vector<Index> buses;
    for (int u = 0; u < kBuses; ++u) {
      MutableContainerT<IBus> bus;
      bench::Check(b->AddBus(bus, Name("D", u).append("[0:7]")));
      BusDataQrl data;
      const int32_t y = 3000 + u * 20;
      data.segments.joints = {J(0, y), J(4000, y)};
      // Segments name joints by their position in the list, counted from 0, unlike the S records
      // of a sheet file, which count from 1.
      data.segments.segments = {{0, 1}};
      data.id = id++;
      bench::Check(view->SetBusData(ContainerT<IBus const>(bus), data));
      // The list must have as many names as the range in the bus name: bus 3 is D3[0:7] and gets
      // D3_0 to D3_7.
      std::string names;
      for (int s = 0; s < 8; ++s) {
        if (s > 0) names += ',';
        names.append("D").append(std::to_string(u)).append("_").append(std::to_string(s));
      }
      bench::Check(bus->SetAttribute(Qrl::Pellan::MangledName("___SignalNames"), names));
      buses.push_back(Qrl::Pellan::GetBusIndex(ContainerT<IBus const>(bus)));
    }

    // Rippers, four on each bus; net i < 200 is ripped by ripper i.
    std::vector<Index> rippers;
    for (int r = 0; r < kRippers; ++r) {
      MutableContainerT<IComp> comp;
      bench::Check(b->AddComp(comp, ContainerT<IComp const>(ripDef), "ripper"));
      CompDataQrl data;
      // Ripper 5 stands at (1300, 3020), which is on the line of bus 1, and its signal map is
      // "0,5". Even buses thus have signals 0 to 3 ripped and odd ones 4 to 7.
      data.x = (500 + (r % 4) * 800) * kUnit;
      data.y = (3000 + (r / 4) * 20) * kUnit;
      data.id = id++;
      bench::Check(view->SetCompData(ContainerT<IComp const>(comp), data));
      // The bus is referred to by its index written as decimal text, so the buses have to be added
      // before the rippers.
      bench::Check(comp->SetAttribute(Qrl::Pellan::MangledName("___Bus"),
                                      std::to_string(buses[r / 4].ToUInt64()), eAttrType2));
      bench::Check(comp->SetAttribute(Qrl::Pellan::MangledName("___SignalMap"), Name("0,", r % 8),
                                      eAttrType2));
      rippers.push_back(Qrl::Pellan::GetCompIndex(comp));
    }

    // Nets joining two pins through a middle joint; the first ones end at a
    // ripper.
    for (int n = 0; n < kNets; ++n) {
      MutableContainerT<INet> net;
      const std::string label = Name("N", n);
      bench::Check(b->AddNet(net, label, {eNetTypeSignal}));
      NetDataQrl data;
      // Net n takes entries 4n and 4n + 1, so a component's eight pins serve two nets: net 3 gets
      // entries 12 and 13, both on component 1. With 8,000 pins the largest entry is 7,997 and the
      // modulo never wraps.
      const size_t a = size_t(n) * 4 % pins.size(), z = (size_t(n) * 4 + 1) % pins.size();
      data.segments.joints = {J(n % 40 * 100, n / 40 * 100, pins[a]), J(n % 40 * 100 + 5, n / 40 * 100 + 5),
                              J(n % 40 * 100 + 10, n / 40 * 100, pins[z])};
      data.segments.segments = {{0, 1}, {1, 2}};
      if (n < kRippers) {
        // The new joint is number 3 and is placed at the ripper's own coordinates; segment {1, 3}
        // branches to it from the middle joint.
        data.segments.joints.push_back(J(500 + (n % 4) * 800, 3000 + (n / 4) * 20, rippers[size_t(n)]));
        data.segments.segments.push_back({1, 3});
      }
      data.name = label;
      data.id = id++;
      MutableContainerT<INetQrl> drawn;
      bench::Check(view->AddNetQrl(drawn, ContainerT<INet const>(net), data));
    }
    bench::Check(d.snapshot->CommitTransaction());
  }

  block* Open() {
    // A thrown Result becomes a printed message and null, so the timed loop can stop with
    // SkipWithError instead of being left by an exception.
    try {
      return PellanBlock::OpenSchematicBlock(d.snapshot, {}, "bench", "1", true);
    } catch (const Pellan::Result& r) {
      std::fprintf(stderr, "%s\n", r.GetDescription().c_str());
      return nullptr;
    }
  }
  static void Close(block* b) {
    // The block leaves the global list before it is deleted, so the list never holds a dangling
    // pointer. Other open blocks, such as the one SheetFile keeps, stay listed.
    q_dtypes[KIND_SCHEMATIC].blocks.remove(b);
    delete b;
  }

  const std::string& SheetFile() {
    // The path doubles as the "already written" mark. A failure aborts, so no later call can take
    // a half-written file for a finished one.
    if (sheetFile.empty()) {
      sheetFile = sheet_bench::Root() + "/sheet_open.1";
      block* b = Open();  // kept open for the run: its symbols serve the reader
      if (b != nullptr) b->SetFlag(block::kReadOnly, false);  // read-only blocks are not written
      FILE* f = std::fopen(sheetFile.c_str(), "wb");
      if (b == nullptr || f == nullptr || qjWriteBlockRecords(b, f) != 0) std::abort();
      // Closing flushes the buffered records, which must be on file before ReadInto opens the
      // path.
      std::fclose(f);
    }
    return sheetFile;
  }
};

Design& TheDesign() {
  static auto* design = [] {
    try {
      return new Design;  // built once for the run
    } catch (const Pellan::Result& r) {
      std::fprintf(stderr, "%s\n", r.GetDescription().c_str());
      std::abort();
    }
  }();
  return *design;
}

void BM_OpenSchematicBlock(benchmark::State& state) {
  Design& design = TheDesign();
  size_t objects = 0;
  for (auto _ : state) {
    block* b = design.Open();
    if (b == nullptr) {
      state.SkipWithError("the open failed");
      break;
    }
    objects = b->GetObjects().size();
    // Closing is kept out of the measured time, so the figure covers the open alone.
    state.PauseTiming();
    Design::Close(b);
    state.ResumeTiming();
  }
  state.counters["objects"] = double(objects);
  // The inverted rate gives time per component: 10 opens of 5 ms each are 10,000 components in 50
  // ms, or 5 microseconds apiece.
  state.counters["per_component"] =
      benchmark::Counter(double(state.iterations()) * kComponents, benchmark::Counter::kIsRate |
                                                                      benchmark::Counter::kInvert);
}
BENCHMARK(BM_OpenSchematicBlock)->Unit(benchmark::kMillisecond);

// The peer: the sheet written from the loaded block, read back from its file.
void BM_ReadSheetFile(benchmark::State& state) {
  // Called ahead of the loop, so building the design and writing the file are not timed, and the
  // symbols are loaded before the reader asks for them.
  const std::string& path = TheDesign().SheetFile();
  static LoadedSymbols* symbols = new LoadedSymbols;  // kept for the run
  Qrl::Core::q_set_data_source(symbols);
  size_t objects = 0;
  for (auto _ : state) {
    block* b = sheet_bench::ReadInto(path);
    if (b == nullptr) {
      state.SkipWithError("the read failed");
      break;
    }
    objects = b->GetObjects().size();
    state.PauseTiming();
    q_free_block(b);
    state.ResumeTiming();
  }
  state.counters["objects"] = double(objects);
  state.counters["bytes"] = double(std::filesystem::file_size(path));
  state.counters["per_component"] =
      benchmark::Counter(double(state.iterations()) * kComponents, benchmark::Counter::kIsRate |
                                                                      benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReadSheetFile)->Unit(benchmark::kMillisecond);

}  // namespace
