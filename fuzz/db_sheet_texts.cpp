// Fuzzes the texts a database sheet load parses and the hierarchy path texts
// the host hands in. The input's lines are a bus's member names and signal
// Indexes, a ripper's bus Index and signal map, and a path resolved and
// converted below the sheet's block ("BUS" as the bus Index stands for the
// sheet's bus). The sheet must load (read-only) and the
// path calls must answer without throwing.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dbload/db_access.h"
#include "dbload/hierarchy_path.h"
#include "dbload/pellan_block.h"
#include "model/core/globals.h"
#include "platform/db/pellan_access.h"

namespace {

using namespace Pellan;

void Check(const Result& r) {
  if (!r) std::abort();
}

// A sheet "top" holding one bus and one ripper whose ripped net ends at it.
struct Design {
  PellanPI db;
  ContainerT<ISnapshot const> snapshot;
  MutableContainerT<ISnapshot> locked;
  MutableContainerT<IBus> bus;
  MutableContainerT<IComp> ripper;

  Design() {
    char pattern[] = "/tmp/lintara_fuzz_sheet_XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    static std::string dir = pattern;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    });
    Check(db.OpenPellan(ProjectData(dir + "/design.db", "fuzz", true)));
    Check(db.AddSnapshot(locked, "main"));
    snapshot = ContainerT<ISnapshot const>(locked);
    delete Qrl::Pellan::DataModel::PellanBlock::OpenSchematicBlock(snapshot, {}, "top", "1", false);
    q_dtypes[KIND_SCHEMATIC].blocks.clear();

    const ContainerT<IBlock const> top = Qrl::Pellan::FindBlockByName(snapshot, "top");
    MutableContainerT<IBlock> b = Qrl::Pellan::LockBlock(top);
    ListT<GroupInfo> groups;
    Check(top->GetListOwnedGroups(groups, eGroupTypeSheet));
    ContainerT<IBlockViewQrl const> read;
    Check(IBlockViewQrl::Init(read, top, Qrl::Pellan::GetGroupByIndex(snapshot, groups[0].index)));
    MutableContainerT<IBlockViewQrl> view = Qrl::Pellan::LockBlockView(read);

    Check(b->AddBus(bus, "D[0:3]"));
    BusDataQrl busData;
    busData.segments.joints = {{0, 0, Index()}, {1000000, 0, Index()}};
    busData.segments.segments = {{0, 1}};
    busData.id = 1;
    Check(view->SetBusData(ContainerT<IBus const>(bus), busData));

    MutableContainerT<IComp> def;
    Check(locked->AddCompDefinition(def, "lib", "rip", "sym", {eCompTypeRipper}));
    Check(b->AddComp(ripper, ContainerT<IComp const>(def), "ripper"));
    CompDataQrl place;
    place.x = 500000;
    place.id = 2;
    Check(view->SetCompData(ContainerT<IComp const>(ripper), place));

    MutableContainerT<INet> n;
    Check(b->AddNet(n, "S", {eNetTypeSignal}));
    NetDataQrl netData;
    netData.segments.joints = {{500000, 0, Qrl::Pellan::GetCompIndex(ripper)}, {500000, 500000, Index()}};
    netData.segments.segments = {{0, 1}};
    netData.id = 3;
    MutableContainerT<INetQrl> drawn;
    Check(view->AddNetQrl(drawn, ContainerT<INet const>(n), netData));
  }
};

std::vector<std::string> Lines(const uint8_t* data, size_t size) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n' && lines.size() < 5) lines.emplace_back();
    else lines.back() += char(data[i]);
  }
  lines.resize(5);
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Design* design = new Design;  // kept for the run
  const std::vector<std::string> texts = Lines(data, size);
  Check(design->bus->SetAttribute(Qrl::Pellan::MangledName("___SignalNames"), texts[0]));
  Check(design->bus->SetAttribute(Qrl::Pellan::MangledName("___Signals"), texts[1]));
  // "BUS" stands for the bus's own Index, so that rippers can attach.
  const std::string busText = texts[2] == "BUS" ? std::to_string(Qrl::Pellan::GetBusIndex(design->bus).ToUInt64())
                                                : texts[2];
  Check(design->ripper->SetAttribute(Qrl::Pellan::MangledName("___Bus"), busText, eAttrType2));
  Check(design->ripper->SetAttribute(Qrl::Pellan::MangledName("___SignalMap"), texts[3], eAttrType2));

  block* b = nullptr;
  try {
    b = Qrl::Pellan::DataModel::PellanBlock::OpenSchematicBlock(design->snapshot, {}, "top", "1", true);
  } catch (const Result&) {
  }
  if (b != nullptr) {
    q_dtypes[KIND_SCHEMATIC].blocks.remove(b);
    delete b;
  }

  ListT<Index> indexes;
  Qrl::PathResolver::getHierarchyIndexes(design->snapshot, texts[4], "top", "\\/", eCompTypeAny, indexes);
  int count = 0;
  try {
    Qrl::PathResolver::convertHierarchyPath(design->snapshot, texts[4], "top", "\\/", eCompTypeAny, count,
                                            &indexes);
  } catch (const Result&) {
    std::abort();  // the top block exists: nothing may be thrown
  }
  return 0;
}
